// A profile's game data folder: where it is, choosing another, moving the data
// there (after a confirmation in the row) and going back to the default.
import { Icon } from "../../lib/icon";
import type { Profile } from "../../lib/types";
import type { RowActions } from "./ProfileRow";

export type Move = { name: string; folder: string };

type Props = { profile: Profile; busy: boolean; moving: boolean; running: boolean; move: Move | null; act: RowActions };

export function ProfileData({ profile, busy, moving, running, move, act }: Props) {
  if (move) {
    return (
      <div class="profile-line profile-data">
        <span class="profile-folder" title={move.folder}>
          Move game data to {move.folder}?
        </span>
        <button type="button" class="primary" onClick={act.confirmMove}>
          Move
        </button>
        <button type="button" class="quiet outlined" onClick={act.cancelMove}>
          Cancel
        </button>
      </div>
    );
  }
  const root = profile.dataRoot;
  const name = profile.name;
  return (
    <div class="profile-line profile-data">
      <span class="muted">Game data folder</span>
      <span class={`profile-folder${!moving && !root ? " faint" : ""}`} title={root || undefined}>
        {moving ? "Moving..." : root || "Default"}
      </span>
      <button type="button" class="quiet outlined" aria-label={`Choose game data folder for ${name}`}
        disabled={busy || moving || running} onClick={act.chooseData}>
        <Icon name="folder" />
        Choose...
      </button>
      <button
        type="button"
        class="quiet outlined"
        title="Move existing game data to another folder"
        aria-label={`Move game data of ${name}`}
        disabled={moving || running}
        onClick={act.askMove}
      >
        Move...
      </button>
      <button
        type="button"
        class="quiet outlined"
        aria-label={`Use default game data folder for ${name}`}
        disabled={busy || moving || running || !root}
        onClick={act.defaultData}
      >
        Use default
      </button>
    </div>
  );
}
