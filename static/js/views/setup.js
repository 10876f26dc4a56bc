// First run: where you observe, what you image with, then tonight's plan.
import { html, raw, render, $ } from '../dom.js';
import { site_form, rig_form } from './forms.js';

export async function mount(root, ctx) {
  const has_site = ctx.state.sites.length > 0;
  let step = has_site ? 2 : 1;
  function paint() {
    render(
      root,
      html`<section class="wizard panel" aria-labelledby="setup-title">
        <h1 id="setup-title">Welcome to Gloamwick</h1>
        <ol class="steps" aria-label="Setup steps">
          <li ${raw(step === 1 ? 'aria-current="step"' : '')}>1. Site</li>
          <li ${raw(step === 2 ? 'aria-current="step"' : '')}>2. Rig</li>
          <li>3. Tonight</li>
        </ol>
        <h2>${step === 1 ? 'Where do you observe?' : 'What do you image with?'}</h2>
        <div id="setup-form"></div>
        ${step === 2 ? html`<p><button type="button" id="setup-skip">Skip: no rig yet</button></p>` : ''}
      </section>`,
    );
    const host = $('#setup-form', root);
    if (step === 1) {
      site_form(host, {
        submit_label: 'Next',
        on_saved: async () => {
          await ctx.refresh_state();
          step = 2;
          paint();
          $('select', root)?.focus();
        },
      });
    } else {
      rig_form(host, { presets: ctx.state.rig_presets || [], submit_label: 'Finish', on_saved: finish });
      $('#setup-skip', root).addEventListener('click', finish);
    }
    root.dataset.ready = `setup-${step}`;
  }
  async function finish() {
    await ctx.save_settings({ wizard_done: true }, { quiet: true });
    await ctx.refresh_state();
    ctx.go('#/tonight');
  }
  paint();
}
