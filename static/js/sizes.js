// Apparent sizes, fields of view and how an object fits a rig's frame. DOM-free.

// "6x4", "16", "2.7 × 1.8" (arcminutes) -> {major, minor} or null.
export function parse_size(text) {
  if (text === null || text === undefined) return null;
  const nums = String(text)
    .replace(',', '.')
    .split(/\s*[x×X*]\s*/)
    .map((s) => parseFloat(s));
  if (!nums.length || !Number.isFinite(nums[0]) || nums[0] <= 0) return null;
  const a = nums[0];
  const b = Number.isFinite(nums[1]) && nums[1] > 0 ? nums[1] : a;
  return { major: Math.max(a, b), minor: Math.min(a, b) };
}

const UNIT = {
  arcmin: { factor: 1, mark: '′', digits: 1 },
  arcsec: { factor: 60, mark: '″', digits: 0 },
  deg: { factor: 1 / 60, mark: '°', digits: 2 },
};

function num(v, digits) {
  const t = v.toFixed(digits);
  return digits ? t.replace(/\.?0+$/, '') : t;
}

export function format_size(size, unit = 'arcmin') {
  if (!size) return '';
  const u = UNIT[unit] || UNIT.arcmin;
  const a = num(size.major * u.factor, u.digits);
  if (size.minor === size.major) return `${a}${u.mark}`;
  return `${a} × ${num(size.minor * u.factor, u.digits)}${u.mark}`;
}

// Field of view in arcminutes along one sensor side, rounded to 0.1 like the server's.
export function fov_arcmin(focal_mm, sensor_mm) {
  if (!(focal_mm > 0) || !(sensor_mm > 0)) return null;
  return Math.round(((2 * Math.atan(sensor_mm / 2 / focal_mm) * 180) / Math.PI) * 60 * 10) / 10;
}

// Image scale in arcseconds per pixel (206.265 arcseconds per micrometre per millimetre of focal
// length); null without a pixel size or focal length.
export function image_scale(pixel_um, focal_mm) {
  if (!(pixel_um > 0) || !(focal_mm > 0)) return null;
  return (206.265 * pixel_um) / focal_mm;
}

export const format_scale = (scale) => `${scale.toFixed(2)}″/px`;

// How much of the frame the object's long and short axes take (either orientation of the rig).
// fill: 0..1 fits; above 1 needs a mosaic of cols x rows frames.
export function frame_fit(size, rig) {
  if (!size || !rig || !(rig.fov_w > 0) || !(rig.fov_h > 0)) return null;
  const long = Math.max(rig.fov_w, rig.fov_h);
  const short = Math.min(rig.fov_w, rig.fov_h);
  const fill = Math.max(size.major / long, size.minor / short);
  const cols = Math.ceil(size.major / long);
  const rows = Math.ceil(size.minor / short);
  let label;
  if (fill > 1) label = `mosaic ${cols}×${rows}`;
  else if (fill > 0.85) label = 'tight';
  else if (fill < 0.08) label = 'small';
  else label = `${Math.round(fill * 100)} %`;
  return { fill, label, fits: fill <= 1, cols, rows };
}
