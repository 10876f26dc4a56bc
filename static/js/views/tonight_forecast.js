// The clear-sky forecast band under Tonight's chart: a band of cloud cover per hour, asked for
// only when the user turned it on, and only once the night is drawn. Kept for the visit (the
// program caches it for an hour too). `sky()` gives the night's sky (null before the first
// load), `alive()` whether the screen is still up; gives { load }.
import { get } from '../api.js';
import { esc, $ } from '../dom.js';
import { hhmm } from '../time.js';
import { night_hours, night_text, hour_text } from '../forecast.js';

export function create_forecast(root, ctx, chart, { sky, alive }) {
  const band = $('#tonight-forecast', root);
  let forecast = null;
  let forecast_seq = 0;

  async function load() {
    const my = ++forecast_seq;
    const site = ctx.site();
    if (!ctx.state.weather_auto || !site) {
      band.hidden = true;
      band.innerHTML = '';
      delete band.dataset.state;
      return;
    }
    band.hidden = false;
    if (!forecast || forecast.site_id !== site.id) {
      band.dataset.state = 'loading';
      try {
        forecast = await get(`/api/forecast?site_id=${encodeURIComponent(site.id)}`);
      } catch {
        forecast = null;
      }
      if (!alive() || my !== forecast_seq) return;
    }
    show();
  }

  function show() {
    const g = chart.geometry();
    if (!g || !sky()) return;
    // The band lines up with the chart's plot area (inside the chart's border), whose margins
    // are fixed.
    const host = $('#tonight-chart', root);
    band.style.marginLeft = `${host.clientLeft + g.plot.l}px`;
    band.style.marginRight = `${Math.max(0, host.offsetWidth - host.clientLeft - g.plot.l - g.plot.w)}px`;
    if (!forecast) {
      band.dataset.state = 'unavailable';
      band.setAttribute('aria-label', 'Forecast unavailable');
      band.innerHTML = '<span class="forecast-note">forecast unavailable</span>';
      return;
    }
    const [from, to] = sky().range;
    const cells = night_hours(forecast, from, to);
    if (!cells.length) {
      band.dataset.state = 'none';
      band.setAttribute('aria-label', 'The forecast does not reach this night');
      band.innerHTML = '<span class="forecast-note">the forecast does not reach this night</span>';
      return;
    }
    // Darker is cloudier; an hour without a figure is hatched.
    band.innerHTML = cells
      .map((c) => {
        const cover = c.hour.cloud_cover;
        const known = cover !== null && cover !== undefined;
        const style = `left:${(c.x * 100).toFixed(3)}%;width:${(c.w * 100).toFixed(3)}%` + (known ? `;--cover:${Math.max(0, Math.min(100, cover)).toFixed(0)}%` : '');
        return `<i${known ? '' : ' class="none"'} style="${style}" data-time="${esc(c.hour.time)}" data-cover="${known ? cover : ''}" title="${esc(hour_text(c.hour, hhmm(c.start, ctx.tz())))}"></i>`;
      })
      .join('');
    band.setAttribute('aria-label', night_text(forecast, from, to) || 'Forecast without cloud figures for this night');
    band.dataset.state = 'ready';
  }

  return { load };
}
