// Settings: the theme, the user's cartridge images, the launcher's updates and
// the download settings.
import { useId, useState } from "preact/hooks";
import { getSettings, romLibrary } from "../../lib/data";
import { mobile } from "../../lib/labels";
import type { RomView, SettingsView as Settings } from "../../lib/types";
import type { SettingsProps } from "../../lib/view-props";
import { THEME_CHOICES, setThemeChoice, themeChoice, type ThemeChoice } from "../../theme/theme";
import { SettingsDownloads } from "./SettingsDownloads";
import { SettingsRoms } from "./SettingsRoms";
import { SettingsUpdates } from "./SettingsUpdates";
import { readAutoUpdate, readPreReleases } from "./updates";
import "./settings.css";

type Asks = { auto: Promise<boolean>; pre: Promise<boolean>; settings: Promise<Settings>; roms: Promise<RomView[]> };

function SettingsAppearance() {
  const [choice, setChoice] = useState<ThemeChoice>(themeChoice);
  const id = useId();
  return (
    <section class="settings-appearance">
      <h2 class="section-label">Appearance</h2>
      <div class="window pad">
        <div class="field">
          <label for={id}>Theme</label>
          <select
            id={id}
            value={choice}
            onChange={(e) => {
              const next = e.currentTarget.value as ThemeChoice;
              setChoice(next);
              setThemeChoice(next);
            }}
          >
            {THEME_CHOICES.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        </div>
      </div>
    </section>
  );
}

/** What the view asks when it is created: all at once, in this order, whichever sections show. */
function firstAsks(): Asks {
  const asks = { auto: readAutoUpdate(), pre: readPreReleases(), settings: getSettings(), roms: romLibrary() };
  // A section that is not shown (Downloads in mobile mode) leaves its answer unread.
  asks.settings.catch(() => {});
  return asks;
}

export function SettingsView({ ov, onRefresh }: SettingsProps) {
  const [asks] = useState(firstAsks);
  return (
    <section class="page settings">
      <header class="page-head">
        <h1>Settings</h1>
      </header>
      <SettingsAppearance />
      <SettingsRoms first={asks.roms} />
      <SettingsUpdates version={ov.launcherVersion} auto={asks.auto} pre={asks.pre} />
      {!mobile && <SettingsDownloads first={asks.settings} onRefresh={onRefresh} />}
    </section>
  );
}
