// The launcher's own updates: its version and update state, "Check now" and the
// two update switches.
import { useEffect, useRef, useState } from "preact/hooks";
import { report, useAction, useAlive } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import {
  runManualCheck,
  useUpdateState,
  writeAutoUpdate,
  writePreReleases,
  type UpdateState,
} from "./updates";

function updateText(state: UpdateState): string | null {
  if (state.kind === "checking") return "Checking for updates";
  if (state.kind === "current") return "Up to date";
  if (state.kind === "failed") return state.message;
  return null;
}

type Props = { version: string; auto: Promise<boolean>; pre: Promise<boolean> };

export function SettingsUpdates({ version, auto, pre }: Props) {
  const [autoUpdate, setAutoUpdate] = useState(true);
  const [preReleases, setPreReleases] = useState(false);
  const [checking, runCheck] = useAction();
  const update = useUpdateState();
  const alive = useAlive();
  // A box the user clicked keeps the click over a late first answer.
  const touched = useRef({ auto: false, pre: false });

  useEffect(() => {
    auto.then((on) => alive.current && !touched.current.auto && setAutoUpdate(on));
    pre.then((on) => alive.current && !touched.current.pre && setPreReleases(on));
  }, []);

  // The check's toast is the page's: it shows also when the user has left Settings.
  const checkNow = () => runCheck(runManualCheck);

  const switchBox = (which: "auto" | "pre", on: boolean) => {
    touched.current[which] = true;
    (which === "auto" ? setAutoUpdate : setPreReleases)(on);
    (which === "auto" ? writeAutoUpdate : writePreReleases)(on).catch((e) => alive.current && report(e));
  };

  const line = updateText(update);
  return (
    <section class="settings-updates">
      <h2 class="section-label">Updates</h2>
      <div class="window pad stack">
        <div class="inline">
          <div class="grow">
            <h3>Launcher {version}</h3>
            {line !== null && <p class={update.kind === "failed" ? "bad small" : "muted small"}>{line}</p>}
          </div>
          <button disabled={checking || update.kind === "checking"} onClick={checkNow}>
            <Icon name="refresh" />
            Check now
          </button>
        </div>
        <label class="check">
          <input type="checkbox" checked={autoUpdate} onChange={(e) => switchBox("auto", e.currentTarget.checked)} />
          Update on startup
        </label>
        <label class="check">
          <input type="checkbox" checked={preReleases} onChange={(e) => switchBox("pre", e.currentTarget.checked)} />
          Show pre-releases in Versions
        </label>
      </div>
    </section>
  );
}
