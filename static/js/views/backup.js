// The whole setup as one ZIP: export and import.
export async function mount(root) {
  root.innerHTML = '<section aria-labelledby="bk-title"><div class="screen-head"><h1 id="bk-title">Backup</h1></div></section>';
  root.dataset.ready = 'backup';
}
