// The whole setup as one ZIP: export as a download, import with a confirmation, upload progress,
// the restore's summary, then every screen's data anew.
import { ApiError, upload_form } from '../api.js';
import { html, render, $, $$, announce, toast, screen_interval, screen_timeout } from '../dom.js';
import { new_run_id } from '../upload.js';

// The server refuses larger uploads; checking first saves sending gigabytes for nothing.
const MAX_IMPORT_BYTES = 2147483648;
const SAFETY_COPY = 'gloamwick.backup-auto.zip';
// The server writes the whole ZIP before its first byte, and a plain link gives no sign when the
// download starts. So each export link carries a one-off token, and the reply names it in a
// cookie with the outcome ("<token>.ok" or "<token>.fail"), which the page watches for.
const DOWNLOAD_COOKIE = 'gw_download';
const WATCH_MS = 250;
// Should no cookie come (a browser that drops it), the note does not stay for ever.
const PREPARING_MAX_MS = 5 * 60 * 1000;
const PREPARING = 'Preparing the backup — this can take a while with a large library';
const OUTCOMES = {
  ok: 'Download started',
  fail: 'The export could not be made; try again',
};

// The outcome the server gave the export named `token` ("ok" or "fail"), or null while there is
// none; a cookie found is cleared, so it is read once.
function take_download_outcome(token) {
  for (const part of document.cookie.split(';')) {
    const [name, value = ''] = part.trim().split('=');
    if (name !== DOWNLOAD_COOKIE || !value.startsWith(`${token}.`)) continue;
    document.cookie = `${DOWNLOAD_COOKIE}=; Path=/; SameSite=Strict; Max-Age=0`;
    return value.slice(token.length + 1);
  }
  return null;
}

const mb = (n) => `${(n / 1048576).toFixed(1)} MB`;

// The import goes out with byte progress; `done` gives the summary or the server's detail.
function send_import(file, { on_progress, on_sent }) {
  const form = new FormData();
  form.append('file', file, file.name);
  return upload_form('api/import', form, {
    on_progress: (loaded, total) => on_progress(loaded, total || file.size),
    on_sent,
    unanswered: 'The program did not answer; check the setup before importing again',
  });
}

// The confirmation names everything that is replaced and where the current setup is kept first.
function confirm_import(host, file, archive_dir) {
  return new Promise((resolve) => {
    const d = document.createElement('dialog');
    d.className = 'bk-confirm';
    d.setAttribute('aria-labelledby', 'bk-confirm-title');
    render(
      d,
      html`<h2 id="bk-confirm-title">Replace the current setup?</h2>
        <p>Importing <b>${file.name}</b> replaces on this PC:</p>
        <ul>
          <li>the settings,</li>
          <li>the observing sites and rigs,</li>
          <li>the horizons with their photos,</li>
          <li>your own targets,</li>
          <li>the library's records of your frames.</li>
        </ul>
        <p>The frames in the backup are copied into this PC's archive folder, <code>${archive_dir}</code>, which stays in use.
          Files already there are kept.</p>
        <p>First the current setup is saved as <b>${SAFETY_COPY}</b> beside the database (gloamwick.db) in the program's data
          folder, replacing the previous safety copy: import that file to go back.</p>
        <form method="dialog" class="form-row bk-actions">
          <button value="no">Cancel</button><button value="yes" class="danger">Replace and import</button>
        </form>`,
    );
    host.append(d);
    d.addEventListener('close', () => {
      resolve(d.returnValue === 'yes');
      d.remove();
    });
    d.showModal();
    $('button[value="no"]', d).focus();
  });
}

function summary_html(s, archive_dir) {
  const counts = [
    ['Sites', `${s.sites}`],
    ['Rigs', `${s.rigs}`],
    ['Horizons', `${s.panoramas} (${s.pano_images} ${s.pano_images === 1 ? 'photo' : 'photos'})`],
    ['Own targets', `${s.customs}`],
    ['Library records', `${s.images} (${s.library_files} frame ${s.library_files === 1 ? 'file' : 'files'})`],
  ];
  return html`<h2 id="bk-done-title">Setup restored</h2>
    <dl class="bk-counts">${counts.map(([k, v]) => html`<dt>${k}</dt><dd class="num">${v}</dd>`)}</dl>
    ${
      s.auto_backup
        ? html`<p>The previous setup was saved as <code>${s.auto_backup}</code>: import it to go back.</p>`
        : html`<p class="bk-warn">No safety copy of the previous setup could be written.</p>`
    }
    ${
      s.image_dir_ignored !== undefined
        ? html`<p>The backup names the archive folder <code>${s.image_dir_ignored}</code>; this PC keeps its own,
            <code>${archive_dir}</code>, and the backup's frames were copied there.</p>`
        : ''
    }
    ${
      s.settings_dropped > 0
        ? html`<p>${s.settings_dropped} ${s.settings_dropped === 1 ? 'setting' : 'settings'} of the backup
            did not hold a valid value and ${s.settings_dropped === 1 ? 'was' : 'were'} left out.</p>`
        : ''
    }`;
}

export async function mount(root, ctx) {
  let alive = true;
  let pending = null;
  let export_watch = null; // ends the watch of the export being prepared
  render(
    root,
    html`<section aria-labelledby="bk-title">
      <div class="screen-head"><h1 id="bk-title">Backup</h1><span class="sub">The whole setup as one ZIP file, to keep or to move to another PC.</span></div>
      <div class="backup">
        <section class="panel" aria-labelledby="bk-export-title">
          <h2 id="bk-export-title">Export</h2>
          <p>Saves the settings, sites, rigs, horizons with their photos, your own targets, and the image library with its
            frame files. The catalogues come with the program and are not included.</p>
          <p class="form-row"><a class="button primary" id="bk-export" href="api/export" download data-export="api/export">Export the setup</a>
            <a class="button" id="bk-export-setup" href="api/export?frames=false" download data-export="api/export?frames=false">Setup only, without frames</a></p>
          <p class="faint">"Setup only" leaves out the library's records and frames: small enough to move to another PC
            however large the archive is; importing it keeps that PC's library as it is.</p>
          <p class="muted" id="bk-preparing" role="status"></p>
        </section>
        <section class="panel" aria-labelledby="bk-import-title">
          <h2 id="bk-import-title">Import</h2>
          <p>Restores a setup export. It replaces the current setup; you confirm before anything changes.</p>
          <form id="bk-import" novalidate>
            <div class="form-row"><label>Setup export (ZIP, up to 2 GB) <input type="file" id="bk-file" name="file" accept=".zip,application/zip"></label></div>
            <div class="form-row"><button class="primary" type="submit">Import…</button></div>
            <div class="field-error" id="bk-error" role="alert"></div>
          </form>
          <div class="bk-progress" id="bk-progress" hidden>
            <div class="bk-bar" role="progressbar" aria-labelledby="bk-phase" aria-valuemin="0" aria-valuemax="100"><i></i></div>
            <div class="form-row"><span id="bk-phase"></span> <span class="muted num" id="bk-bytes"></span>
              <button type="button" id="bk-cancel">Cancel</button></div>
          </div>
          <div class="bk-summary" id="bk-summary" role="status" aria-labelledby="bk-done-title" hidden></div>
        </section>
      </div>
    </section>`,
  );
  const form = $('#bk-import', root);
  const error = $('#bk-error', root);
  const progress = $('#bk-progress', root);
  const bar = $('.bk-bar', root);
  const summary = $('#bk-summary', root);

  // One export at a time (the server refuses a second one meanwhile): while one is being prepared
  // the links stand disabled.
  function exporting(on) {
    for (const a of $$('[data-export]', root)) {
      if (on) a.setAttribute('aria-disabled', 'true');
      else a.removeAttribute('aria-disabled');
    }
  }
  function end_export_watch(outcome) {
    export_watch?.();
    export_watch = null;
    exporting(false);
    const note = $('#bk-preparing', root);
    note.textContent = outcome ? OUTCOMES[outcome] || OUTCOMES.fail : '';
    note.classList.toggle('bk-warn', Boolean(outcome) && outcome !== 'ok');
  }
  root.addEventListener('click', (e) => {
    const link = e.target.closest('[data-export]');
    if (!link) return;
    if (export_watch) {
      e.preventDefault();
      return;
    }
    // The link is followed after this handler, with the token it carries now.
    const token = new_run_id().replaceAll('-', '');
    const base = link.dataset.export;
    link.href = `${base}${base.includes('?') ? '&' : '?'}download_token=${token}`;
    exporting(true);
    const note = $('#bk-preparing', root);
    note.textContent = PREPARING;
    note.classList.remove('bk-warn');
    const stop_polling = screen_interval(() => {
      const outcome = take_download_outcome(token);
      if (outcome) end_export_watch(outcome);
    }, WATCH_MS);
    const stop_fallback = screen_timeout(() => end_export_watch(null), PREPARING_MAX_MS);
    export_watch = () => {
      stop_polling();
      stop_fallback();
    };
  });

  function phase(text, fraction) {
    $('#bk-phase', root).textContent = text;
    if (fraction === null) {
      bar.removeAttribute('aria-valuenow');
      bar.classList.add('busy');
    } else {
      bar.setAttribute('aria-valuenow', String(Math.round(fraction * 100)));
      bar.classList.remove('busy');
      bar.style.setProperty('--done', String(fraction));
    }
  }
  function busy(on) {
    for (const el of form.elements) el.disabled = on;
    progress.hidden = !on;
  }

  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    error.textContent = '';
    const file = $('#bk-file', root).files[0];
    if (!file) {
      error.textContent = 'Choose a setup export (a .zip file) first';
      return;
    }
    if (file.size > MAX_IMPORT_BYTES) {
      error.textContent = `Backup zip too large (max ${MAX_IMPORT_BYTES / 1048576} MB)`;
      return;
    }
    if (!(await confirm_import(root, file, ctx.state.image_dir))) return;
    summary.hidden = true;
    busy(true);
    $('#bk-cancel', root).hidden = false;
    phase('Uploading', 0);
    $('#bk-bytes', root).textContent = `0 of ${mb(file.size)}`;
    announce('Uploading the backup');
    pending = send_import(file, {
      on_progress: (sent, total) => {
        phase('Uploading', total ? sent / total : 0);
        $('#bk-bytes', root).textContent = `${mb(sent)} of ${mb(total)}`;
      },
      on_sent: () => {
        $('#bk-cancel', root).hidden = true;
        phase('Restoring the setup…', null);
        $('#bk-bytes', root).textContent = '';
        announce('Restoring the setup');
      },
    });
    let result;
    try {
      result = await pending.done;
    } catch (err) {
      pending = null;
      if (err.name === 'AbortError') {
        busy(false);
        return;
      }
      // A refusal (4xx) changes nothing; a failure while restoring files leaves the replaced records
      // in place, so then every screen shows what is there now.
      if (!(err instanceof ApiError && err.status < 500)) await ctx.reload_all({ reroute: !alive }).catch(() => {});
      if (!alive) return toast(`Import failed: ${err.message}`, 'error');
      busy(false);
      error.textContent = err.message;
      return;
    }
    pending = null;
    if (!alive) {
      toast('Setup restored');
      await ctx.reload_all().catch((err) => ctx.fail(err));
      return;
    }
    await ctx.reload_all({ reroute: false }).catch((err) => ctx.fail(err));
    busy(false);
    form.reset();
    render(summary, summary_html(result, ctx.state.image_dir));
    summary.hidden = false;
    announce('Setup restored');
  });
  $('#bk-cancel', root).addEventListener('click', () => pending?.abort());

  root.dataset.ready = 'backup';
  return () => {
    // An import that is under way runs to its end: stopping it half-way would help nobody.
    alive = false;
  };
}
