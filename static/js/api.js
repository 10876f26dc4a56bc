// The JSON API, by relative URLs only (the server compares Origin with Host).

// `field` names the request field at fault when the server names one (X-Error-Field).
export class ApiError extends Error {
  constructor(status, detail, field = null) {
    super(typeof detail === 'string' ? detail : detail_text(detail));
    this.status = status;
    this.detail = detail;
    this.field = field;
  }
}

// A 422 carries a list of failing fields; anything else one line.
function detail_text(detail) {
  if (Array.isArray(detail)) return detail.map((d) => (typeof d === 'string' ? d : d.msg || JSON.stringify(d))).join('; ');
  if (detail && typeof detail === 'object') return JSON.stringify(detail);
  return String(detail ?? 'Request failed');
}

export async function request(method, path, body, { signal } = {}) {
  const init = { method, signal, headers: {} };
  if (body instanceof FormData) init.body = body;
  else if (body !== undefined) {
    init.headers['content-type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path.replace(/^\//, ''), init);
  const text = await res.text();
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = text;
  }
  if (!res.ok) throw new ApiError(res.status, data && data.detail !== undefined ? data.detail : text || res.statusText, res.headers.get('X-Error-Field'));
  return data;
}

export const get = (path, opts) => request('GET', path, undefined, opts);
export const post = (path, body) => request('POST', path, body);
export const put = (path, body) => request('PUT', path, body);
export const del = (path) => request('DELETE', path);

export function query(params) {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined && v !== null && v !== '') q.set(k, String(v));
  return q.toString();
}

// POSTs a form through XMLHttpRequest, whose upload events give byte progress (fetch has none).
// Gives { done, abort }: `done` resolves with the parsed reply, or rejects with an ApiError
// carrying the server's detail, an Error when the program did not answer, or an AbortError.
export function upload_form(path, form, { on_progress = () => {}, on_sent = () => {}, unanswered = 'The program did not answer' } = {}) {
  const xhr = new XMLHttpRequest();
  const done = new Promise((resolve, reject) => {
    xhr.upload.addEventListener('progress', (e) => on_progress(e.loaded, e.lengthComputable ? e.total : 0));
    xhr.upload.addEventListener('load', on_sent);
    xhr.addEventListener('load', () => {
      let data = null;
      try {
        data = JSON.parse(xhr.responseText);
      } catch {
        data = xhr.responseText || null;
      }
      if (xhr.status >= 200 && xhr.status < 300) resolve(data);
      else reject(new ApiError(xhr.status, data?.detail !== undefined ? data.detail : (typeof data === 'string' && data) || xhr.statusText || `HTTP ${xhr.status}`));
    });
    xhr.addEventListener('error', () => reject(new Error(unanswered)));
    xhr.addEventListener('abort', () => reject(Object.assign(new Error('Cancelled'), { name: 'AbortError' })));
  });
  xhr.open('POST', path.replace(/^\//, ''));
  xhr.send(form);
  return { done, abort: () => xhr.abort() };
}
