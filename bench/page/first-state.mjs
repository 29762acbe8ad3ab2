// Chromium: navigation start to the first state drawn, median of 10 loads, for a state of 30
// pedals and of 1 pedal (the ratio shows what the pedals cost). Exits non-zero past the goal.
import * as fixtures from '../../tests/page/support/fixtures.mjs';
import { Page, tearDown } from '../../tests/page/support/page.mjs';

const LOADS = 10;
const GOAL_MS = 1000;

async function medianMs(pedals) {
  const p = await new Page().open(fixtures.state(pedals));
  try {
    const times = [];
    for (let i = 0; i < LOADS; i++) {
      await p.page.reload();
      await p.wait(() => document.documentElement.dataset.firstState === 'drawn', undefined, 20000);
      times.push(await p.js(() => window.__stompforgeFirstStateDrawn));
    }
    times.sort((a, b) => a - b);
    return (times[LOADS / 2 - 1] + times[LOADS / 2]) / 2;
  } finally {
    await p.finish();
  }
}

try {
  await medianMs(1); // warms the browser's caches
  const one = await medianMs(1);
  const thirty = await medianMs(30);
  console.log(`page_first_state_30_pedals_ms ${thirty.toFixed(1)} (goal at most ${GOAL_MS})`);
  console.log(`page_first_state_1_pedal_ms   ${one.toFixed(1)}`);
  console.log(`thirty_vs_one                 ${(thirty / one).toFixed(2)}`);
  process.exitCode = thirty <= GOAL_MS ? 0 : 1;
} finally {
  await tearDown();
}
