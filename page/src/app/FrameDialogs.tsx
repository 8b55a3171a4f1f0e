// The frame's two dialogs: the need-ROM dialog and the join dialog of invites.
import * as data from "../lib/data";
import { useAction } from "../lib/hooks";
import { gameName, versionLabel } from "../lib/labels";
import type { Game, Overview } from "../lib/types";
import { Modal } from "./Modal";

export function NeedRomDialog(props: { game: Game; open: boolean; onClose: () => void; onRoms: () => void }) {
  const name = gameName(props.game);
  return (
    <Modal open={props.open} onClose={props.onClose} label={`Add Kelvari ${name}`}>
      <h2>Add Kelvari {name}</h2>
      <p>
        The {name} profile needs your own Kelvari {name} ROM. Add it in Settings &gt; ROMs.
      </p>
      <div class="buttons">
        <button type="button" onClick={props.onClose}>
          Not now
        </button>
        <button type="button" class="primary" onClick={props.onRoms}>
          Go to ROMs
        </button>
      </div>
    </Modal>
  );
}

export type Join = { code: string; profile: string };

type JoinProps = {
  ov: Overview | null;
  join: Join | null;
  open: boolean;
  onProfile: (name: string) => void;
  onClose: () => void;
  onJoined: () => void;
};

/** Drawn once an overview is there and a code is set. */
export function JoinDialog({ ov, join, open, onProfile, onClose, onJoined }: JoinProps) {
  const [joining, run] = useAction();
  const shown = ov !== null && join !== null;

  const start = () =>
    join &&
    run(async () => {
      await data.play(join.profile, join.code, "classic");
      onJoined();
    });

  return (
    <Modal open={open && shown} onClose={onClose} label={`Join game ${join?.code ?? ""}`}>
      {shown && (
        <>
          <h2>Join game {join.code}</h2>
          <p>Both players need the same version.</p>
          <label class="field">
            <span>Profile</span>
            <select value={join.profile} title={join.profile} onChange={(e) => onProfile((e.target as HTMLSelectElement).value)}>
              {ov.profiles.map((p) => (
                <option key={p.name} value={p.name}>
                  {p.name} ({versionLabel(p.version)})
                </option>
              ))}
            </select>
          </label>
          <div class="buttons">
            <button type="button" onClick={onClose}>
              Cancel
            </button>
            <button type="button" class="primary" disabled={joining || ov.running.includes(join.profile)} onClick={start}>
              Join
            </button>
          </div>
        </>
      )}
    </Modal>
  );
}

export function ImportingOverlay() {
  return (
    <div class="overlay" role="status">
      <div class="window overlay-box">
        <h2>Importing saves</h2>
        <p>Copying saves from your previous orvex install into profiles</p>
        <div class="bar">
          <div class="fill sliding" />
        </div>
      </div>
    </div>
  );
}
