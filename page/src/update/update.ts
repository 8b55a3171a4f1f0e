// The launcher's self-update as the page runs it: one update state for the whole
// page, the check with its 60 s limit, the install behind the overlay, and the
// memory of failed installs that keeps a twice-failed version from being tried
// again automatically within a day.
import { errorText, invoke, openChannel } from "../lib/api";
import type { UpdateOffer } from "../lib/commands";
import { store } from "../lib/store";
import { toast } from "../lib/toast";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "downloading"; version: string; done: number; total: number | null }
  | { kind: "installing"; version: string }
  | { kind: "failed"; message: string };

/** What the page shows: the state and whether the overlay covers the window. */
export type UpdateView = { state: UpdateState; overlay: boolean };

export const CHECK_TIMEOUT_MS = 60_000;
export const FAILURE_WINDOW_MS = 86_400_000;
export const GIVE_UP_AFTER = 2;
export const FAILURES_KEY = "orvex-launcher.update-failures";
/**
 * The shell's answer while another install holds the updater: the native
 * updater's ALREADY_RUNNING (libs/selfupdate/include/selfupdate/updater.hpp),
 * which its tests hold equal to this text.
 */
export const ALREADY_RUNNING = "An update is already in progress.";
/** Earlier pages kept "off" here; it is moved into the launcher's setting once. */
export const OLD_AUTO_UPDATE_KEY = "orvex-launcher.auto-update";


type Failures = { version: string; count: number; at: number };

/** A progress message of the download's channel. */
type Progress =
  | { event: "Started"; data?: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data?: unknown };

/** Whether the update overlay shows (and covers the page). */
export const coversPage = (v: UpdateView) =>
  v.overlay && (v.state.kind === "downloading" || v.state.kind === "installing");

/** The one update state of the page. */
export const update = store<UpdateView>({ state: { kind: "idle" }, overlay: false });

function publish(next: Partial<UpdateView>) {
  update.set((now) => ({ ...now, ...next }));
}

function setState(state: UpdateState) {
  publish({ state });
}

export function currentUpdate(): UpdateView {
  return update.get();
}

// ---- local storage (writes that fail are ignored)

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function readFailures(): Failures | null {
  try {
    const raw = storage()?.getItem(FAILURES_KEY);
    if (!raw) return null;
    const f = JSON.parse(raw) as Partial<Failures> | null;
    if (!f || typeof f.version !== "string" || typeof f.count !== "number" || typeof f.at !== "number") return null;
    return { version: f.version, count: f.count, at: f.at };
  } catch {
    return null;
  }
}

function writeFailures(f: Failures | null) {
  try {
    if (f) storage()?.setItem(FAILURES_KEY, JSON.stringify(f));
    else storage()?.removeItem(FAILURES_KEY);
  } catch {
    // a full or missing storage only costs the memory
  }
}

// ---- the launcher's settings

/** True when the launcher updates itself on start. */
export async function readAutoUpdate(): Promise<boolean> {
  try {
    const store = storage();
    if (store?.getItem(OLD_AUTO_UPDATE_KEY) === "off") {
      store.removeItem(OLD_AUTO_UPDATE_KEY);
      await invoke("set_auto_update", { on: false });
      return false;
    }
  } catch {
    // the move is tried once; the launcher's own setting answers
  }
  try {
    return (await invoke("get_auto_update")) !== false;
  } catch {
    return true;
  }
}

export async function writeAutoUpdate(on: boolean): Promise<void> {
  await invoke("set_auto_update", { on });
}

export async function readPreReleases(): Promise<boolean> {
  try {
    return (await invoke("get_pre_releases")) === true;
  } catch {
    return false;
  }
}

export async function writePreReleases(on: boolean): Promise<void> {
  await invoke("set_pre_releases", { on });
}

// ---- the check and the install

function withTimeLimit<T>(work: Promise<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    // The shell's request goes on; its late answer is ignored.
    const timer = setTimeout(() => reject(new Error("update server timed out")), CHECK_TIMEOUT_MS);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

function onProgress(version: string, message: Progress) {
  const state = update.get().state;
  if (state.kind !== "downloading") return;
  if (message.event === "Started") {
    const length = message.data?.contentLength;
    setState({ ...state, total: typeof length === "number" ? length : null });
  } else if (message.event === "Progress") {
    setState({ ...state, done: state.done + (message.data?.chunkLength ?? 0) });
  } else if (message.event === "Finished") {
    setState({ kind: "installing", version });
  }
}

async function install(offer: UpdateOffer): Promise<void> {
  const { version } = offer;
  publish({ overlay: true, state: { kind: "downloading", version, done: 0, total: null } });
  const channel = openChannel<Progress>((message) => onProgress(version, message));
  try {
    await invoke("plugin:updater|download_and_install", { onEvent: channel.id, rid: offer.rid });
    writeFailures(null);
    await invoke("plugin:process|restart");
  } catch (e) {
    // Another install holds the updater: this try failed, the version did not.
    if (errorText(e) === ALREADY_RUNNING) {
      publish({ overlay: false, state: { kind: "failed", message: `Update to ${version} failed: ${ALREADY_RUNNING}` } });
      return;
    }
    const stored = readFailures();
    writeFailures({ version, count: stored?.version === version ? stored.count + 1 : 1, at: Date.now() });
    publish({ overlay: false, state: { kind: "failed", message: `Update to ${version} failed: ${errorText(e)}` } });
  } finally {
    channel.close();
  }
}

/**
 * The check and, when an update is offered, its install. The automatic check
 * (manual false) runs only when updates on start are on and skips a version that
 * failed twice within a day. Settles when the state is final.
 */
export async function checkForUpdate(manual = false): Promise<void> {
  // A check while this page's install runs would only be refused by the shell.
  if (coversPage(update.get())) return;
  if (!manual && !(await readAutoUpdate())) return;
  setState({ kind: "checking" });
  let offer: UpdateOffer | null;
  try {
    offer = await withTimeLimit(invoke("plugin:updater|check"));
  } catch (e) {
    setState({ kind: "failed", message: `Could not check for updates: ${errorText(e)}` });
    return;
  }
  if (!offer) {
    setState({ kind: "current" });
    return;
  }
  if (!manual) {
    const f = readFailures();
    if (f && f.version === offer.version && f.count >= GIVE_UP_AFTER && Date.now() - f.at < FAILURE_WINDOW_MS) {
      setState({ kind: "failed", message: `Update to ${offer.version} failed twice. Try again in Settings.` });
      return;
    }
  }
  await install(offer);
}

/** The app frame's check at start: a failure shows as a bad toast. */
export async function runStartupCheck(): Promise<void> {
  await checkForUpdate(false);
  const state = update.get().state;
  if (state.kind === "failed") toast(state.message, true);
}

/** The Settings view's "Check now". */
export async function runManualCheck(): Promise<void> {
  await checkForUpdate(true);
  const state = update.get().state;
  if (state.kind === "current") toast("Launcher is up to date.");
  else if (state.kind === "failed") toast(state.message, true);
}

/** The app frame's foot: the update state in a few words, or nothing. */
export function footText(state: UpdateState): string | null {
  if (state.kind === "checking") return "Checking for updates";
  if (state.kind === "current") return "Up to date";
  return null;
}

/** The bar's fill in percent, or null for the sliding (indeterminate) fill. */
export function barPercent(state: UpdateState): number | null {
  if (state.kind !== "downloading" || state.total === null || state.total === 0) return null;
  return Math.min(100, Math.round((state.done / state.total) * 100));
}
