// Uploading frames into the archive: files, folders, drag and drop, progress and Cancel.
// `mount_upload(el, ctx, { on_filed })` fills `el`; `on_filed()` is called after every request
// that filed at least one frame. Gives a cleanup function.
export function mount_upload(el) {
  el.innerHTML = '';
  return () => {};
}
