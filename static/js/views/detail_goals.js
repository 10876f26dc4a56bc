// An object's goals: hours of light frames wanted per filter, with a bar of what the archive
// holds (rejected frames left out). `mount_goals(el, ctx, id, filters)` fills `el`; `filters`
// are the filters its frames already have, offered first.
import { get, post } from '../api.js';
import { esc, announce } from '../dom.js';
import { exposure_text } from '../sessions.js';

const filter_name = (f) => (f === '?' ? 'no filter' : f);

export function mount_goals(el, ctx, id, filters = []) {
  let goals = [];

  function draw() {
    const mine = goals.filter((g) => g.object_id === id);
    const rows = mine
      .map((g) => {
        const pct = Math.min(100, Math.round((g.have_hours / g.hours) * 100));
        const text = `${exposure_text(g.have_hours * 3600)} of ${exposure_text(g.hours * 3600)}`;
        return `<li data-goal="${esc(g.filter)}"><span class="goal-filter">${esc(filter_name(g.filter))}</span>
          <progress max="100" value="${pct}" aria-label="${esc(filter_name(g.filter))}: ${esc(text)}">${pct} %</progress>
          <span class="goal-have">${esc(text)}${pct >= 100 ? ' · done' : ''}</span>
          <button type="button" class="goal-remove" data-filter="${esc(g.filter)}" aria-label="Remove the goal for ${esc(filter_name(g.filter))}">Remove</button></li>`;
      })
      .join('');
    el.innerHTML = `<h3 id="goals-title">Goals</h3>
      ${rows ? `<ul class="goals">${rows}</ul>` : '<p class="muted">No goal yet: set the hours you want per filter.</p>'}
      <form class="form-row goal-form" novalidate>
        <label>Filter <input name="filter" list="goal-filters" autocomplete="off" placeholder="e.g. Ha" maxlength="64"></label>
        <datalist id="goal-filters">${filters.map((f) => `<option value="${esc(f === '?' ? '' : f)}">`).join('')}</datalist>
        <label>Hours wanted <input name="hours" type="number" min="0.1" max="10000" step="0.5" required></label>
        <button type="submit">Set goal</button>
        <span class="field-error" role="alert"></span>
      </form>`;
  }

  async function save(filter, hours) {
    const res = await post('/api/goals', { object_id: id, filter, hours });
    goals = res.goals;
    draw();
  }

  el.addEventListener('submit', async (e) => {
    e.preventDefault();
    const form = e.target;
    const hours = Number(form.hours.value);
    const error = form.querySelector('.field-error');
    if (!(hours > 0)) {
      error.textContent = 'Give the hours wanted (more than 0).';
      form.hours.focus();
      return;
    }
    try {
      await save(form.filter.value, hours);
      announce(`Goal set: ${hours} h ${filter_name(form.filter.value.trim() || '?')}`);
    } catch (err) {
      error.textContent = err.message;
    }
  });
  el.addEventListener('click', async (e) => {
    const b = e.target.closest('button.goal-remove');
    if (!b) return;
    try {
      await save(b.dataset.filter, null);
      announce('Goal removed');
    } catch (err) {
      ctx.fail(err);
    }
  });

  get('/api/goals').then(
    (res) => {
      goals = res.goals;
      draw();
      el.dataset.ready = 'goals';
    },
    (err) => ctx.fail(err),
  );
}
