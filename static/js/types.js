// The eight object types: display labels and the colours of the server's placeholder pictures.

export const TYPE_LABELS = {
  globular: 'Globular cluster',
  open_cluster: 'Open cluster',
  nebula: 'Nebula',
  planetary: 'Planetary nebula',
  galaxy: 'Galaxy',
  supernova_remnant: 'Supernova remnant',
  asterism: 'Asterism / double star',
  star_cloud: 'Star cloud',
};

export const TYPE_COLORS = {
  galaxy: '#ff9e64',
  globular: '#ffd166',
  open_cluster: '#7ee787',
  nebula: '#ff7b72',
  planetary: '#79c0ff',
  supernova_remnant: '#d2a8ff',
  star_cloud: '#e3b341',
  asterism: '#9ca5b5',
};

export const type_label = (t) => TYPE_LABELS[t] || t || 'Unknown';
export const type_color = (t) => TYPE_COLORS[t] || '#79c0ff';

// The name to show first: common name, else Messier, else catalogue designation, else the id.
export function display_name(o) {
  return o.primary_name || o.messier || o.ngcic || o.id;
}

// Designations other than the display name, for a second line.
export function designations(o) {
  const shown = display_name(o);
  return [o.messier, o.ngcic, o.other].filter((x) => x && x !== shown).join(' · ');
}
