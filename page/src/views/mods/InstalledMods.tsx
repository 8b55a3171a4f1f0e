// The installed mods of one profile: a switch and a remove button per mod, in a
// list that draws only the rows in view when it is long.
import { memo } from "preact/compat";
import { useCallback, useMemo } from "preact/hooks";
import { modsSetEnabled } from "../../lib/data";
import { useBusyRows } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import type { ModInfo } from "../../lib/types";
import { ModIcon } from "./ModIcon";
import { requirement, type ProfileFacts } from "./rules";
import { fetchMods } from "./store";
import { Windowed } from "./Windowed";

type ModRowProps = {
  mod: ModInfo;
  req: string;
  locked: boolean;
  game: "black" | "white";
  onSwitch: (mod: ModInfo, enabled: boolean) => void;
  onRemove: (mod: ModInfo) => void;
};

const ModRow = memo(function ModRow({ mod, req, locked, game, onSwitch, onRemove }: ModRowProps) {
  const on = mod.enabled && req === "";
  return (
    <li class={on ? undefined : "dim"}>
      <button
        class="switch"
        role="switch"
        aria-checked={on}
        aria-label={mod.name}
        title={req || (on ? "On" : "Off")}
        disabled={locked || req !== ""}
        onClick={() => onSwitch(mod, !on)}
      >
        <span class="knob" />
      </button>
      <ModIcon icon={mod.icon} game={game} />
      <div class="main">
        <span class="title">{mod.name}</span>
        {mod.name !== mod.folder && <span class="sub">{mod.folder}</span>}
      </div>
      {!mod.hasManifest && <span class="badge">No manifest</span>}
      {req !== "" && (
        <span class="badge" title={req}>
          Unavailable
        </span>
      )}
      <div class="actions">
        <button class="quiet danger" title="Remove" aria-label={`Remove ${mod.name}`} disabled={locked}
          onClick={() => onRemove(mod)}>
          <Icon name="trash" />
        </button>
      </div>
    </li>
  );
});

type Props = {
  profile: string;
  mods: ModInfo[];
  facts: ProfileFacts;
  onRemove: (mod: ModInfo) => void;
};

export function InstalledMods({ profile, mods, facts, onRemove }: Props) {
  const [switching, runSwitch] = useBusyRows<string>();
  const onSwitch = useCallback(
    (mod: ModInfo, enabled: boolean) =>
      runSwitch(mod.folder, async () => {
        await modsSetEnabled(profile, mod.folder, enabled);
        await fetchMods(profile);
      }),
    [profile],
  );

  // Worked out once per list, profile and overview; a re-draw for one switch costs nothing here.
  const reqs = useMemo(() => mods.map((m) => requirement(m.games, m.orvex, facts)), [mods, facts]);
  const enabledCount = useMemo(() => mods.reduce((n, m) => (m.enabled ? n + 1 : n), 0), [mods]);

  return (
    <section class="mods-installed">
      <h2 class="section-label">
        {mods.length} {mods.length === 1 ? "mod" : "mods"} · {enabledCount} on
      </h2>
      {mods.length === 0 ? (
        <ul class="rows window">
          <li class="empty">No mods</li>
        </ul>
      ) : (
        <Windowed
          count={mods.length}
          keyOf={(i) => mods[i].folder}
          row={(i) => (
            <ModRow
              key={mods[i].folder}
              mod={mods[i]}
              req={reqs[i]}
              locked={facts.running || switching.has(mods[i].folder)}
              game={facts.game}
              onSwitch={onSwitch}
              onRemove={onRemove}
            />
          )}
        />
      )}
    </section>
  );
}
