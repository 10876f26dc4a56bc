// The image archive: objects, sessions and frames, uploads and the import history.
export async function mount(root) {
  root.innerHTML = '<section aria-labelledby="lib-title"><div class="screen-head"><h1 id="lib-title">Library</h1></div></section>';
  root.dataset.ready = 'library';
}
