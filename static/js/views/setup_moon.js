// The first-run step that asks which filters the user images with and whether to plan around the
// Moon; both are stored in the settings (`filters`, `moon_aware`) and set the Moon tolerance.
import { html, raw, render, $ } from '../dom.js';

export const QUESTION = 'Which filters do you image with?';

const FAMILIES = [
  ['broadband', 'Broadband', 'luminance, RGB or a one-shot colour camera'],
  ['narrowband_ha', 'Hydrogen-alpha (Hα)', 'narrowband; copes with a bright Moon'],
  ['narrowband_oiii', 'Oxygen III (OIII)', 'narrowband; copes with some Moon'],
];

// Draws the step into `host`; `on_done` runs once both answers are stored.
export function moon_step(host, ctx, { on_done }) {
  const filters = ctx.state.filters || { broadband: true };
  render(
    host,
    html`<form novalidate>
      <fieldset><legend>Filters</legend>
        ${FAMILIES.map(
          ([key, label, hint]) =>
            html`<div class="form-row"><label><input type="checkbox" name="${key}" ${raw(filters[key] ? 'checked' : '')}> ${label}</label> <span class="faint">${hint}</span></div>`,
        )}
      </fieldset>
      <div class="form-row"><label><input type="checkbox" name="moon_aware" ${raw(ctx.state.moon_aware ? 'checked' : '')}> Plan around the Moon</label></div>
      <p class="faint">With this on, Tonight counts only the hours when the Moon is down or far enough from a target for your filters.</p>
      <div class="field-error" role="alert"></div>
      <div class="form-row"><button class="primary" type="submit">Next</button></div>
    </form>`,
  );
  const form = $('form', host);
  form.addEventListener('submit', async (e) => {
    e.preventDefault();
    const values = { filters: {}, moon_aware: form.moon_aware.checked };
    for (const [key] of FAMILIES) values.filters[key] = form[key].checked;
    try {
      await ctx.save_settings(values, { quiet: true });
      await on_done();
    } catch (err) {
      $('.field-error', form).textContent = err.message || String(err);
    }
  });
  return form;
}
