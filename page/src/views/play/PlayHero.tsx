// The Play view's hero: the title over the cover art, the profile, the version
// a start would use, and the play buttons.
import type { Layout } from "../../lib/data";
import { Icon } from "../../lib/icon";
import { mobile, versionLabel } from "../../lib/labels";
import type { Overview } from "../../lib/types";

type Props = {
  ov: Overview;
  selected: string;
  onSelect: (name: string) => void;
  covers: { night: string | null; day: string | null };
  version: string | null;
  twoLayouts: boolean;
  running: boolean;
  starting: boolean;
  disabled: boolean;
  onStart: (layout: Layout) => void;
};

function PlayButtons({ twoLayouts, running, starting, disabled, onStart }: Props) {
  if (twoLayouts && !mobile) {
    return (
      <div class="play-buttons">
        <button type="button" class="primary" disabled={disabled} onClick={() => onStart("one")}>
          <Icon name="remaster" size={24} />
          Remaster
        </button>
        <button type="button" disabled={disabled} onClick={() => onStart("classic")}>
          <Icon name="classic" size={24} />
          Classic
        </button>
      </div>
    );
  }
  return (
    <div class="play-buttons single">
      {twoLayouts ? (
        <button type="button" class="primary" disabled={disabled} onClick={() => onStart("one")}>
          <Icon name="play" />
          Play
        </button>
      ) : (
        <button type="button" class="primary" disabled={disabled} onClick={() => onStart("classic")}>
          <Icon name="play" size={20} />
          {running ? "Running" : starting ? "Starting" : "Play"}
        </button>
      )}
    </div>
  );
}

export function PlayHero(p: Props) {
  const { covers, version } = p;
  return (
    <div class="window play-hero">
      <div class="play-stage">
        <h1 class="display play-title">ORVEX</h1>
        {covers.night ? (
          <img class="play-art night" src={covers.night} alt="Nocthorn" />
        ) : (
          <div class="play-art night dragon" aria-hidden="true" />
        )}
        {covers.day ? (
          <img class="play-art day" src={covers.day} alt="Solvane" />
        ) : (
          <div class="play-art day dragon" aria-hidden="true" />
        )}
      </div>
      <div class="play-bar">
        <label class="play-profile">
          <span class="muted small">Profile</span>
          <select value={p.selected} onChange={(e) => p.onSelect(e.currentTarget.value)}>
            {p.ov.profiles.map((profile) => (
              <option key={profile.name} value={profile.name}>
                {profile.name}
              </option>
            ))}
          </select>
        </label>
        {version !== null ? (
          <span class="badge accent">orvex {versionLabel(version)}</span>
        ) : (
          <span class="badge bad">No version</span>
        )}
        <PlayButtons {...p} />
      </div>
    </div>
  );
}
