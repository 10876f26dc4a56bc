// The import history, grouped by upload run. `mount_history(el, ctx)` fills `el` and gives
// { refresh(), cleanup() }.
export function mount_history(el) {
  el.innerHTML = '';
  return { refresh: async () => {}, cleanup: () => {} };
}
