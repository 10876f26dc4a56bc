// First run: where you observe, what you image with, where frames are filed, then tonight's plan.
import { html, raw, render, $ } from '../dom.js';
import { site_form, rig_form, archive_field } from './forms.js';
import { moon_step, QUESTION as MOON_QUESTION } from './setup_moon.js';

const STEPS = ['Site', 'Rig', 'Filters and Moon', 'Archive folder', 'Tonight'];
const QUESTIONS = { 1: 'Where do you observe?', 2: 'What do you image with?', 3: MOON_QUESTION, 4: 'Where should your frames be filed?' };

export async function mount(root, ctx) {
  // A reload in the middle resumes after the last record that exists.
  let step = !ctx.state.sites.length ? 1 : ctx.state.rigs.length ? 3 : 2;
  function paint() {
    render(
      root,
      html`<section class="wizard panel" aria-labelledby="setup-title">
        <h1 id="setup-title">Welcome to Gloamwick</h1>
        <ol class="steps" aria-label="Setup steps">
          ${STEPS.map((name, i) => html`<li ${raw(step === i + 1 ? 'aria-current="step"' : '')}>${i + 1}. ${name}</li>`)}
        </ol>
        <h2>${QUESTIONS[step]}</h2>
        <div id="setup-form"></div>
        <p class="form-row">
          ${step > 1 ? html`<button type="button" id="setup-back">Back</button>` : ''}
          ${step === 2 ? html`<button type="button" id="setup-skip">Skip: no rig yet</button>` : ''}
        </p>
      </section>`,
    );
    const host = $('#setup-form', root);
    $('#setup-back', root)?.addEventListener('click', () => next(step - 1, 'input'));
    // Going back shows what was entered, to change it.
    const site = ctx.site() || ctx.state.sites.at(-1) || null;
    const rig = ctx.rig() || ctx.state.rigs.at(-1) || null;
    if (step === 1) {
      site_form(host, { site, submit_label: 'Next', on_saved: site_saved });
    } else if (step === 2) {
      rig_form(host, { presets: ctx.state.rig_presets || [], rig, submit_label: 'Next', on_saved: rig_saved });
      $('#setup-skip', root).addEventListener('click', () => next(3, 'input'));
    } else if (step === 3) {
      moon_step(host, ctx, { on_done: () => next(4, 'input') });
    } else {
      archive_step(host);
    }
    root.dataset.ready = `setup-${step}`;
  }
  // The site just entered is the one planned for, also when another exists already.
  async function site_saved(id) {
    await ctx.refresh_state();
    await ctx.save_settings({ active_site_id: id }, { quiet: true });
    await next(2, 'select');
  }
  async function rig_saved(id, replaced) {
    if (replaced) await ctx.save_settings({ active_rig_id: id }, { quiet: true });
    await next(3, 'input');
  }
  async function next(to, focus) {
    await ctx.refresh_state();
    step = to;
    paint();
    $(`#setup-form ${focus}`, root)?.focus();
  }
  // The field starts with the folder in use (the default one on a fresh start); it is stored only
  // when changed, so that a kept default stays the default.
  function archive_step(host) {
    render(
      host,
      html`<form novalidate>
        <div id="setup-archive"></div>
        <div class="field-error" role="alert"></div>
        <div class="form-row"><button class="primary" type="submit">Finish</button></div>
      </form>`,
    );
    const form = $('form', host);
    const input = archive_field($('#setup-archive', form), { folder: ctx.state.image_dir, id: 'setup-imgdir' });
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      const typed = input.value.trim();
      try {
        if (typed !== ctx.state.image_dir) await ctx.save_settings({ image_dir: typed }, { quiet: true });
        await finish();
      } catch (err) {
        $('.field-error', form).textContent = err.message || String(err);
      }
    });
  }
  async function finish() {
    await ctx.save_settings({ wizard_done: true }, { quiet: true });
    await ctx.refresh_state();
    ctx.go('#/tonight');
  }
  paint();
}
