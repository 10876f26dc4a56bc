// Small FITS frames for the library journeys: a primary HDU of 16-bit samples with the
// header cards a camera writes (OBJECT, DATE-OBS, EXPTIME, IMAGETYP, FILTER, ...).

const BLOCK = 2880;

function card(key, value) {
  let v;
  if (typeof value === 'string') v = `'${value.replace(/'/g, "''").padEnd(8)}'`.padEnd(20);
  else if (typeof value === 'boolean') v = (value ? 'T' : 'F').padStart(20);
  else v = String(value).padStart(20);
  return `${key.padEnd(8)}= ${v}`.padEnd(80).slice(0, 80);
}

// A FITS file as bytes. `cards` maps header keys to values (strings quoted, numbers as they are);
// `width` x `height` samples of a gentle gradient with a bright spot, so previews show something.
export function fits_frame(cards = {}, { width = 64, height = 48 } = {}) {
  const lines = [card('SIMPLE', true), card('BITPIX', 16), card('NAXIS', 2), card('NAXIS1', width), card('NAXIS2', height)];
  for (const [k, v] of Object.entries(cards)) lines.push(card(k, v));
  lines.push('END'.padEnd(80));
  const header_len = Math.ceil((lines.length * 80) / BLOCK) * BLOCK;
  const data_len = Math.ceil((width * height * 2) / BLOCK) * BLOCK;
  const bytes = new Uint8Array(header_len + data_len);
  bytes.fill(0x20, 0, header_len);
  for (let i = 0; i < lines.length; i++) {
    for (let j = 0; j < 80; j++) bytes[i * 80 + j] = lines[i].charCodeAt(j);
  }
  const view = new DataView(bytes.buffer, header_len);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const spot = Math.hypot(x - width / 2, y - height / 2) < 4 ? 20000 : 0;
      view.setInt16((y * width + x) * 2, 100 + x * 10 + y * 5 + spot);
    }
  }
  return bytes;
}

// Uploads frames through the ingest endpoint as a browser form would. `files` is a list of
// { name, bytes }; `fields` holds frame, session and run_id. Gives the parsed reply.
export async function upload_frames(base, files, fields = {}) {
  const form = new FormData();
  for (const f of files) form.append('files', new Blob([f.bytes]), f.name);
  for (const [k, v] of Object.entries(fields)) form.append(k, v);
  const res = await fetch(base + '/api/images/ingest', { method: 'POST', body: form, headers: { origin: base } });
  const body = await res.json();
  if (!res.ok) throw new Error(`ingest answered ${res.status}: ${JSON.stringify(body)}`);
  return body;
}
