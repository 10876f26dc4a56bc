// Common astronomy cameras and telescopes for the rig form. Plain data, DOM-free.
//
// Sensor sizes are the imaging area, pixel count times pixel pitch, in millimetres, as the makers
// publish them; the pixel pitch is in micrometres.

const sensor = (name, px_w, px_h, pixel_um) => ({
  name,
  sensor_w: Math.round((px_w * pixel_um) / 10) / 100,
  sensor_h: Math.round((px_h * pixel_um) / 10) / 100,
  pixel_um,
});

export const CAMERAS = [
  sensor('IMX455 full frame (ZWO ASI6200MC/MM Pro, QHY600)', 9576, 6388, 3.76),
  sensor('IMX410 full frame (ZWO ASI2400MC Pro)', 6072, 4042, 5.94),
  sensor('IMX571 APS-C (ZWO ASI2600MC/MM Pro, QHY268)', 6248, 4176, 3.76),
  sensor('IMX294 4/3" (ZWO ASI294MC Pro)', 4144, 2822, 4.63),
  sensor('MN34230 4/3" (ZWO ASI1600MM/MC Pro)', 4656, 3520, 3.8),
  sensor('IMX183 1" (ZWO ASI183MC/MM Pro)', 5496, 3672, 2.4),
  sensor('IMX533 1" square (ZWO ASI533MC/MM Pro)', 3008, 3008, 3.76),
  sensor('IMX585 (ZWO ASI585MC Pro)', 3840, 2160, 2.9),
  sensor('IMX174 (ZWO ASI174MM)', 1936, 1216, 5.86),
  sensor('IMX678 (ZWO ASI678MC)', 3840, 2160, 2.0),
  sensor('IMX178 (ZWO ASI178MC/MM)', 3096, 2080, 2.4),
  sensor('IMX462 (ZWO ASI462MC)', 1936, 1096, 2.9),
  sensor('IMX224 (ZWO ASI224MC)', 1304, 976, 3.75),
  sensor('KAF-8300 (Atik 383L+, QHY9)', 3326, 2504, 5.4),
  sensor('Canon APS-C DSLR, 24 MP (EOS 2000D, 250D)', 6000, 4000, 3.72),
  sensor('Nikon APS-C DSLR, 24 MP (D5300, D5600)', 6000, 4000, 3.92),
  sensor('Canon full-frame DSLR, 20 MP (EOS 6D)', 5472, 3648, 6.55),
  sensor('Nikon full-frame DSLR, 36 MP (D810A)', 7360, 4912, 4.88),
];

// Native focal lengths in millimetres; each reducer or flattener factor adds a choice.
export const TELESCOPES = [
  { name: 'Askar FMA180 Pro', focal_mm: 180 },
  { name: 'William Optics RedCat 51', focal_mm: 250 },
  { name: 'William Optics RedCat 61', focal_mm: 300 },
  { name: 'William Optics RedCat 71', focal_mm: 350 },
  { name: '60 mm f/6 refractor', focal_mm: 360, reducers: [0.8] },
  { name: 'Sky-Watcher Evostar 72ED', focal_mm: 420, reducers: [0.85] },
  { name: 'Sky-Watcher Esprit 80ED', focal_mm: 400 },
  { name: '80 mm f/6 refractor', focal_mm: 480, reducers: [0.8, 0.75] },
  { name: 'Sky-Watcher Evostar 80ED', focal_mm: 600, reducers: [0.85] },
  { name: 'Sky-Watcher Esprit 100ED', focal_mm: 550 },
  { name: '102 mm f/7 refractor', focal_mm: 714, reducers: [0.8] },
  { name: 'Sky-Watcher Esprit 120ED', focal_mm: 840 },
  { name: 'Celestron RASA 8', focal_mm: 400 },
  { name: 'Celestron RASA 11', focal_mm: 620 },
  { name: 'Sky-Watcher 130PDS Newtonian', focal_mm: 650 },
  { name: 'Sky-Watcher 150PDS Newtonian', focal_mm: 750 },
  { name: '200 mm f/4 Newtonian', focal_mm: 800 },
  { name: 'Celestron C8 SCT', focal_mm: 2032, reducers: [0.63] },
  { name: 'Celestron C9.25 SCT', focal_mm: 2350, reducers: [0.63] },
  { name: 'Celestron C11 SCT', focal_mm: 2800, reducers: [0.63] },
  { name: 'Celestron EdgeHD 8', focal_mm: 2032, reducers: [0.7] },
  { name: 'Celestron EdgeHD 11', focal_mm: 2800, reducers: [0.7] },
];

// The picker's choices: every telescope natively and with each of its reducers, the reduced focal
// length rounded to a whole millimetre.
export function telescope_choices(list = TELESCOPES) {
  const out = [];
  for (const t of list) {
    out.push({ name: t.name, focal_mm: t.focal_mm });
    for (const r of t.reducers || []) out.push({ name: `${t.name} + ${r}x reducer`, focal_mm: Math.round(t.focal_mm * r) });
  }
  return out;
}
