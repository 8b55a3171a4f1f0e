// The app frame's work with the launcher: the refresh, the saves housekeeping,
// invites, and the start-up that sends the first commands.
import { errorText, listen, type Stop } from "../lib/api";
import * as data from "../lib/data";
import { report } from "../lib/hooks";
import { toast } from "../lib/toast";
import type { Overview } from "../lib/types";
import { runStartupCheck } from "../update";

export const PROFILE_KEY = "orvex-launcher.profile";

/** The selected profile kept from the last session; "Black" without one or without storage. */
export function readSelected(): string {
  try {
    return localStorage.getItem(PROFILE_KEY) ?? "Black";
  } catch {
    return "Black";
  }
}

export function storeSelected(name: string) {
  try {
    localStorage.setItem(PROFILE_KEY, name);
  } catch {
    // Storage blocked: the choice is not remembered.
  }
}

export type FrameHooks = {
  /** The selected profile's name now (handlers made once read it late). */
  selected: () => string;
  select: (name: string) => void;
  /** A new overview; without `replace` one equal to the shown one is dropped. */
  overview: (answer: Overview, replace: boolean) => void;
  failed: (text: string) => void;
  importing: (on: boolean) => void;
  openJoin: (code: string) => void;
  /** False once the frame is torn down: late answers change nothing. */
  live: () => boolean;
};

export type FrameActions = ReturnType<typeof frameActions>;

export function frameActions(hooks: FrameHooks) {
  /** The refresh; fails when `overview` fails (after showing the error view). */
  const load = async (replace: boolean) => {
    let answer: Overview;
    try {
      answer = await data.overview();
    } catch (e) {
      if (hooks.live()) hooks.failed(errorText(e));
      throw e;
    }
    if (!hooks.live()) return;
    hooks.overview(answer, replace);
    if (!answer.profiles.some((p) => p.name === hooks.selected())) hooks.select("Black");
  };
  /** The views' refresh replaces the overview even when nothing in it changed. */
  const refresh = (replace = true) => load(replace).catch(() => {});

  /**
   * Imports old saves and tidies the saves folders. The overview is asked again
   * only when that moved something (the views' saves then follow it), or always
   * with `always` (a version was installed).
   */
  const housekeeping = (always: boolean) => data.holdingSaves(async () => {
    try {
      let changed = false;
      if (await data.oldSavesPending()) {
        hooks.importing(true);
        const text = await data.importOldSaves();
        hooks.importing(false);
        changed = text !== "";
        if (text) toast(text);
      }
      const moved = await data.tidySaves();
      for (const text of moved) toast(text);
      if (changed || moved.length > 0 || always) await refresh(true);
    } catch (e) {
      hooks.importing(false);
      report(e);
    }
  });

  const onInvite = async (code: string) => {
    try {
      await data.takePendingJoin();
      await load(false);
    } catch {
      return;
    }
    if (hooks.live()) hooks.openJoin(code);
  };

  /** The frame's start: four tasks, none waiting for another; gives the teardown of what it follows. */
  const start = () => {
    // Their first commands go out in this order, before the frame's first paint.
    void refresh(false);
    data.romLibrary().catch(() => {});
    void housekeeping(false);
    // Shows its own bad toast when it ends "failed".
    void runStartupCheck();

    const subscriptions: Promise<Stop>[] = [
      listen("running-changed", () => refresh(false)),
      listen("version-installed", () => housekeeping(true)),
      listen<string>("invite", (event) => onInvite(event.payload)),
    ];
    data.takePendingJoin().then(
      (code) => {
        if (code && hooks.live()) hooks.openJoin(code);
      },
      () => {},
    );
    return () => {
      for (const s of subscriptions) s.then((stop) => stop().catch(() => {}), () => {});
    };
  };

  return { refresh, start };
}
