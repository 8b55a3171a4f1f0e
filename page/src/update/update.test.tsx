import { act, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeLauncher, Failure, settle } from "../../test/fake";
import { currentToasts } from "../lib/toast";
import { UpdateOverlay } from "./UpdateOverlay";
import {
  checkForUpdate,
  currentUpdate,
  FAILURES_KEY,
  footText,
  OLD_AUTO_UPDATE_KEY,
  readPreReleases,
  runManualCheck,
  runStartupCheck,
} from "./update";

const NOON = new Date(2026, 4, 12, 12, 0).getTime();
const HOUR = 3_600_000;
const CHECK = "plugin:updater|check";
const INSTALL = "plugin:updater|download_and_install";
const RESTART = "plugin:process|restart";

function launcher(answers: Record<string, unknown> = {}) {
  return new FakeLauncher({
    get_auto_update: true,
    set_auto_update: null,
    [CHECK]: { rid: 7, version: "1.3.0", currentVersion: "0.2.9" },
    [INSTALL]: null,
    [RESTART]: null,
    ...answers,
  });
}

function failures() {
  const raw = localStorage.getItem(FAILURES_KEY);
  return raw === null ? null : JSON.parse(raw);
}

/** Sends a progress message on the channel of the running download_and_install. */
async function send(fake: FakeLauncher, message: unknown) {
  const id = fake.callsOf(INSTALL)[0].onEvent as number;
  await act(async () => {
    window.__orvexEvent?.(id, message as never);
  });
}

function overlayText() {
  return screen.queryByRole("status")?.textContent ?? null;
}

function fill() {
  const el = document.querySelector(".bar .fill") as HTMLElement | null;
  if (!el) return null;
  return el.classList.contains("sliding") ? "sliding" : el.style.width;
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOON, toFake: ["setTimeout", "clearTimeout", "Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the automatic check", () => {
  it.each([
    {
      name: "updates on start are off",
      answers: { get_auto_update: false },
      storage: {},
      commands: ["get_auto_update"],
    },
    {
      name: 'the old key "off" turns the setting off once',
      answers: {},
      storage: { [OLD_AUTO_UPDATE_KEY]: "off" },
      commands: ["set_auto_update"],
    },
    {
      name: "the old key with another value stays and does nothing",
      answers: { [CHECK]: null },
      storage: { [OLD_AUTO_UPDATE_KEY]: "on" },
      commands: ["get_auto_update", CHECK],
    },
    {
      name: "a failing move still asks the setting",
      answers: { set_auto_update: new Failure("disk full"), get_auto_update: false },
      storage: { [OLD_AUTO_UPDATE_KEY]: "off" },
      commands: ["set_auto_update", "get_auto_update"],
    },
    {
      name: "an unreadable setting counts as on",
      answers: { get_auto_update: new Failure("no settings"), [CHECK]: null },
      storage: {},
      commands: ["get_auto_update", CHECK],
    },
  ])("$name", async ({ answers, storage, commands }) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    const fake = launcher(answers);
    await checkForUpdate(false);
    expect(fake.commands()).toEqual(commands);
    if (commands[0] === "set_auto_update") {
      expect(fake.callsOf("set_auto_update")).toEqual([{ on: false }]);
      expect(localStorage.getItem(OLD_AUTO_UPDATE_KEY)).toBeNull();
    }
    if (!commands.includes(CHECK)) {
      expect(currentUpdate().state).toEqual({ kind: "idle" });
      expect(footText(currentUpdate().state)).toBeNull();
    }
  });

  it("a launcher that is current says so in the foot", async () => {
    launcher({ [CHECK]: null });
    await runStartupCheck();
    expect(currentUpdate().state).toEqual({ kind: "current" });
    expect(footText(currentUpdate().state)).toBe("Up to date");
    expect(currentToasts()).toEqual([]);
  });

  it("a failed check shows a bad toast", async () => {
    launcher({ [CHECK]: new Failure("The update server could not be reached.") });
    await runStartupCheck();
    const message = "Could not check for updates: The update server could not be reached.";
    expect(currentUpdate().state).toEqual({ kind: "failed", message });
    expect(currentToasts()).toMatchObject([{ text: message, bad: true }]);
  });

  it("gives up after 60 s and ignores the late answer", async () => {
    const fake = launcher();
    const check = fake.hold(CHECK);
    const done = checkForUpdate(false);
    await settle();
    expect(currentUpdate().state).toEqual({ kind: "checking" });
    expect(footText(currentUpdate().state)).toBe("Checking for updates");
    await act(async () => {
      vi.advanceTimersByTime(59_999);
    });
    expect(currentUpdate().state.kind).toBe("checking");
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await done;
    expect(currentUpdate().state).toEqual({
      kind: "failed",
      message: "Could not check for updates: update server timed out",
    });
    await check.release({ rid: 7, version: "1.3.0" });
    await settle();
    expect(fake.commands()).toEqual(["get_auto_update", CHECK]);
    expect(currentUpdate().state.kind).toBe("failed");
  });
});

describe("the failure memory", () => {
  const at = (offset: number) => NOON + offset;
  it.each([
    // The same version failed at 10:00 and 11:00: the start at 12:00 skips it.
    { name: "twice within a day", stored: { version: "1.3.0", count: 2, at: at(-HOUR) }, manual: false, tried: false },
    { name: "twice, a day and a minute ago", stored: { version: "1.3.0", count: 2, at: at(-24 * HOUR - 60_000) }, manual: false, tried: true },
    { name: "twice, but Check now", stored: { version: "1.3.0", count: 2, at: at(-HOUR) }, manual: true, tried: true },
    { name: "once", stored: { version: "1.3.0", count: 1, at: at(-HOUR) }, manual: false, tried: true },
    { name: "another version twice", stored: { version: "1.2.0", count: 2, at: at(-HOUR) }, manual: false, tried: true },
    { name: "unreadable memory", stored: "{not json", manual: false, tried: true },
    { name: "memory of the wrong shape", stored: { version: 1.3, count: "2", at: 0 }, manual: false, tried: true },
  ])("$name", async ({ stored, manual, tried }) => {
    localStorage.setItem(FAILURES_KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    const fake = launcher();
    if (manual) await runManualCheck();
    else await runStartupCheck();
    expect(fake.callsOf(INSTALL).length).toBe(tried ? 1 : 0);
    if (!tried) {
      const message = "Update to 1.3.0 failed twice. Try again in Settings.";
      expect(currentUpdate().state).toEqual({ kind: "failed", message });
      expect(currentToasts()).toMatchObject([{ text: message, bad: true }]);
      expect(currentUpdate().overlay).toBe(false);
    }
  });

  it.each([
    { name: "a first failure", stored: null, want: { version: "1.3.0", count: 1 } },
    { name: "the same version again", stored: { version: "1.3.0", count: 1, at: 0 }, want: { version: "1.3.0", count: 2 } },
    // A failure of 1.2 followed by one of 1.3 stores count 1 for 1.3.
    { name: "after another version", stored: { version: "1.2.0", count: 1, at: 0 }, want: { version: "1.3.0", count: 1 } },
  ])("counts $name", async ({ stored, want }) => {
    if (stored) localStorage.setItem(FAILURES_KEY, JSON.stringify(stored));
    launcher({ [INSTALL]: new Failure("The update was refused: the signature does not match the file.") });
    render(<UpdateOverlay />);
    await runManualCheck();
    expect(failures()).toEqual({ ...want, at: NOON });
    expect(currentUpdate()).toEqual({
      overlay: false,
      state: {
        kind: "failed",
        message: "Update to 1.3.0 failed: The update was refused: the signature does not match the file.",
      },
    });
    expect(overlayText()).toBeNull();
    expect(currentToasts()).toMatchObject([{ bad: true }]);
  });

  // The install itself succeeded and cleared the memory; the failed restart starts it afresh.
  it("a failed restart counts as a first failure", async () => {
    localStorage.setItem(FAILURES_KEY, JSON.stringify({ version: "1.3.0", count: 1, at: 0 }));
    launcher({ [RESTART]: new Failure("The launcher could not restart: no memory") });
    await checkForUpdate(true);
    expect(failures()).toEqual({ version: "1.3.0", count: 1, at: NOON });
    expect(currentUpdate().state).toEqual({
      kind: "failed",
      message: "Update to 1.3.0 failed: The launcher could not restart: no memory",
    });
  });
});

describe("the install", () => {
  it("shows the download's progress, then installs and restarts", async () => {
    localStorage.setItem(FAILURES_KEY, JSON.stringify({ version: "1.3.0", count: 1, at: 0 }));
    const fake = launcher();
    const download = fake.hold(INSTALL);
    render(<UpdateOverlay />);
    const done = checkForUpdate(false);
    await settle();
    expect(fake.callsOf(INSTALL)).toEqual([{ onEvent: expect.any(Number), rid: 7 }]);
    expect(overlayText()).toBe("Updating launcherDownloading version 1.3.0");
    expect(fill()).toBe("sliding");

    const steps: Array<[unknown, string | null]> = [
      [{ event: "Started", data: { contentLength: 300 } }, "0%"],
      [{ event: "Progress", data: { chunkLength: 100 } }, "33%"],
      [{ event: "Progress", data: { chunkLength: 101 } }, "67%"],
      [{ event: "Progress", data: { chunkLength: 200 } }, "100%"], // more than announced: at most full
    ];
    for (const [message, width] of steps) {
      await send(fake, message);
      expect(fill()).toBe(width);
    }
    await send(fake, { event: "Finished" });
    expect(currentUpdate().state).toEqual({ kind: "installing", version: "1.3.0" });
    expect(overlayText()).toBe("Updating launcherInstalling version 1.3.0");
    expect(fill()).toBe("sliding");
    // Messages after the download ended change nothing.
    await send(fake, { event: "Progress", data: { chunkLength: 5 } });
    expect(currentUpdate().state.kind).toBe("installing");

    await download.release(null);
    await done;
    expect(fake.commands()).toEqual(["get_auto_update", CHECK, INSTALL, RESTART]);
    expect(failures()).toBeNull();
  });

  it.each([
    { name: "no length", started: { event: "Started", data: {} } },
    { name: "a null length", started: { event: "Started", data: { contentLength: null } } },
    { name: "a zero length", started: { event: "Started", data: { contentLength: 0 } } },
  ])("a download of $name slides until it is finished", async ({ started }) => {
    const fake = launcher();
    const download = fake.hold(INSTALL);
    render(<UpdateOverlay />);
    const done = checkForUpdate(true);
    await settle();
    await send(fake, started);
    await send(fake, { event: "Progress", data: { chunkLength: 65536 } });
    expect(fill()).toBe("sliding");
    expect(currentUpdate().state).toMatchObject({ kind: "downloading", done: 65536 });
    expect(overlayText()).toBe("Updating launcherDownloading version 1.3.0");
    await send(fake, { event: "Finished" });
    expect(overlayText()).toBe("Updating launcherInstalling version 1.3.0");
    await download.release(null);
    await done;
  });
});

describe("a second check during an install", () => {
  it("a manual check while this page installs sends nothing and leaves the install as it is", async () => {
    const fake = launcher();
    const download = fake.hold(INSTALL);
    const done = checkForUpdate(false);
    await settle();
    await send(fake, { event: "Started", data: { contentLength: 300 } });
    await runManualCheck();
    expect(fake.commands()).toEqual(["get_auto_update", CHECK, INSTALL]);
    expect(currentUpdate()).toEqual({ overlay: true, state: { kind: "downloading", version: "1.3.0", done: 0, total: 300 } });
    expect(currentToasts()).toEqual([]);
    await download.release(null);
    await done;
  });

  it("the shell's already-running answer is not counted as a failure of the version", async () => {
    localStorage.setItem(FAILURES_KEY, JSON.stringify({ version: "1.3.0", count: 1, at: 0 }));
    launcher({ [INSTALL]: new Failure("An update is already in progress.") });
    await runStartupCheck();
    expect(failures()).toEqual({ version: "1.3.0", count: 1, at: 0 });
    expect(currentUpdate()).toEqual({
      overlay: false,
      state: { kind: "failed", message: "Update to 1.3.0 failed: An update is already in progress." },
    });
  });
});

describe("the settings switches", () => {
  it("an unreadable pre-release setting counts as off", async () => {
    launcher({ get_pre_releases: new Failure("no settings") });
    expect(await readPreReleases()).toBe(false);
  });
});
