'use strict';
// The game window's own input reaches the host's settings window: F2 opens it, a click on the
// panel's checkbox unticks it, F2 closes it; closing the window stops the host; on Linux the
// window comes in front of another program's when the plugin brings the game forward. On Linux
// the host's window is a real X window on a display of the test's own, given real input events
// (XTEST, as xdotool makes them); under Wine, whose null graphics driver has no input devices,
// the window gets its own mouse and key messages from another Windows program.

const assert = require('node:assert/strict');
const { execFile } = require('node:child_process');
const { promisify } = require('node:util');
const { after, before, describe, it } = require('node:test');
const { exactLine } = require('../lib/line-log');
const { ON_WINE, POST_INPUT_PROGRAM, hostCommand, requireFile } = require('../lib/paths');
const { connectToPlugin } = require('../lib/plugin-client');
const { checkboxOf, tickShown, whenShown, whenTicked, whenUnticked } = require('../lib/screen-text');
const { startSystem } = require('../lib/system');
const { startXDisplay } = require('../lib/x-display');

const GAME_TITLE = 'Pitchroar (64-bit, DX11, Cooked)';
const CHECKBOX = 'Activate game on replay download';

// Input as the window's own messages, under Wine.
async function postInput(...args) {
  requireFile(POST_INPUT_PROGRAM, 'The post-input tool');
  const [command, commandArgs] = hostCommand([GAME_TITLE, ...args], POST_INPUT_PROGRAM);
  await promisify(execFile)(command, commandArgs);
}

describe('the game window\'s input', () => {
  let display = null;
  let system;
  let window;

  before(async () => {
    if (!ON_WINE) display = await startXDisplay();
    system = await startSystem({ display: display?.name ?? null });
    if (display) window = await display.windowTitled(GAME_TITLE);
  });
  after(async () => {
    await system?.dispose();
    await display?.stop();
  });

  const pressF2 = () => (display ? display.key(window, 'F2') : postInput('key', 'F2'));
  const click = ({ x, y }) => (display ? display.click(window, x, y) : postInput('click', String(x), String(y)));

  it('opens the settings window on F2, unticks the checkbox on a click, and closes on F2', async () => {
    let since = system.host.output.mark();
    await pressF2();
    await system.host.output.waitFor(exactLine('Settings window opened'), { since });

    const { file, boxes: [label] } = await whenShown(system.host, [CHECKBOX], 'the panel');
    assert.ok(tickShown(file, label), 'ticked, as the setting is on');
    await click(checkboxOf(label).centre);
    await whenUnticked(system.host, label);

    since = system.host.output.mark();
    await pressF2();
    await system.host.output.waitFor(exactLine('Settings window closed'), { since });
  });

  // Without a window manager X stacks windows as programs ask: the one raised last is in front,
  // and a click goes to the window in front at that point of the screen.
  it('comes in front of another program\'s window when the plugin brings the game forward', { skip: ON_WINE && 'Wine\'s null driver shows no windows, so none can stand in front' }, async () => {
    // The setting on again, after the click above.
    for (const value of ['0', '1']) {
      await system.host.command(`tarnwick_replay_player_bring_to_frong ${value}`,
        exactLine(`tarnwick_replay_player_bring_to_frong = "${value}"`));
    }
    await system.host.command('settings', exactLine('Settings window opened'));
    const { boxes: [label] } = await whenShown(system.host, [CHECKBOX], 'the panel');
    await whenTicked(system.host, label);
    const place = await display.geometry(window);
    const { x, y } = checkboxOf(label).centre;

    const cover = await display.cover(place);
    try {
      // On the other program: the setting stays on, so the request below brings the game forward.
      await display.clickOnScreen(place.x + x, place.y + y);
      const since = system.host.output.mark();
      const client = await connectToPlugin();
      await client.request('tarnwick_viewer demo-001 token');
      client.close();
      await system.host.output.waitFor(exactLine('Game window brought to the front'), { since });
      // Now on the game window, in front again.
      await display.clickOnScreen(place.x + x, place.y + y);
      await whenUnticked(system.host, label);
    } finally {
      await cover.close();
    }
  });

  it('stops the host, unloading the plugin, when the window is closed', async () => {
    const since = system.host.output.mark();
    await (display ? display.close(window) : postInput('close'));
    await system.host.output.waitFor(exactLine('Stopping: game window closed'), { since });
    await system.host.output.waitFor(exactLine('Plugin TarnwickReplayPlayer unloaded'), { since });
    assert.equal(await system.host.child.waitForExit().then(({ code }) => code), 0);
  });
});
