// The launcher's self-update as the Settings view uses it: the page-wide update
// state, the manual check and the two switches the launcher keeps.
//
// A stand-in until the page's update module exists: the check only asks the
// shell's updater whether a newer launcher exists and installs nothing. When
// the update module lands, this file re-exports its functions under these
// names and the view does not change.
import { useEffect, useState } from "preact/hooks";
import { errorText, invoke } from "../../lib/api";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "downloading"; version: string; done: number; total: number | null }
  | { kind: "installing"; version: string }
  | { kind: "failed"; message: string };

let state: UpdateState = { kind: "idle" };
const watchers = new Set<(s: UpdateState) => void>();

function setState(next: UpdateState) {
  state = next;
  for (const watch of watchers) watch(state);
}

export function updateState(): UpdateState {
  return state;
}

/** The update state, re-rendering on every change. */
export function useUpdateState(): UpdateState {
  const [current, setCurrent] = useState(state);
  useEffect(() => {
    watchers.add(setCurrent);
    setCurrent(state);
    return () => {
      watchers.delete(setCurrent);
    };
  }, []);
  return current;
}

/** Checks for a newer launcher; settles when the state is final. */
export async function checkForUpdate(_manual = false): Promise<void> {
  setState({ kind: "checking" });
  try {
    const offered = await invoke<{ version: string } | null>("plugin:updater|check");
    // Installing belongs to the update module; without it an offer changes nothing.
    setState(offered ? { kind: "idle" } : { kind: "current" });
  } catch (e) {
    setState({ kind: "failed", message: `Could not check for updates: ${errorText(e)}` });
  }
}

async function readSwitch(cmd: string, fallback: boolean): Promise<boolean> {
  try {
    return await invoke<boolean>(cmd);
  } catch {
    return fallback;
  }
}

/** Whether the launcher updates itself on start; on when the launcher cannot say. */
export const readAutoUpdate = () => readSwitch("get_auto_update", true);
export const writeAutoUpdate = (on: boolean) => invoke<null>("set_auto_update", { on });

/** Whether the Versions view lists pre-releases; off when the launcher cannot say. */
export const readPreReleases = () => readSwitch("get_pre_releases", false);
export const writePreReleases = (on: boolean) => invoke<null>("set_pre_releases", { on });

/** For tests: a page life per test. */
export function resetUpdateState() {
  setState({ kind: "idle" });
}
