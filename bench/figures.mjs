// The figures behind bench/run's closing table of goals: a bench that measures one of its rows
// appends a JSON line to the file named by BENCH_FIGURES (nothing when that is unset, as when a
// bench is run by hand). bench/summary.mjs reads them.
import { appendFileSync } from 'node:fs'

/** Records `row`'s figure: `value` and whatever else the row's line shows (e.g. `chromium`). */
export function reportFigure(row, value, details = {}) {
  const file = process.env.BENCH_FIGURES
  if (file) appendFileSync(file, JSON.stringify({ row, value, ...details }) + '\n')
}
