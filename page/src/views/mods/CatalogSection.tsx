// "Get mods": the catalogue's mods with their install and update buttons, and
// the entries of the index that could not be read.
import { memo } from "preact/compat";
import { useCallback, useEffect, useMemo, useState } from "preact/hooks";
import { errorText } from "../../lib/api";
import { catalogInstall as installFromCatalog, getSettings } from "../../lib/data";
import { useAction, useAlive, useKeptFocus } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { gameName } from "../../lib/labels";
import { useStore } from "../../lib/store";
import { toast } from "../../lib/toast";
import type { CatalogMod, ModInfo } from "../../lib/types";
import { ModIcon } from "./ModIcon";
import { byCatalogId, catalogSize, catalogState, localDescription, localName, requirement } from "./rules";
import type { CatalogState, ProfileFacts } from "./rules";
import { beginCatalogInstall, catalog, catalogAsk, catalogInstall, fetchCatalog, fetchMods } from "./store";

type CatalogRowProps = {
  mod: CatalogMod;
  language: string;
  game: "black" | "white";
  req: string;
  state: CatalogState;
  installing: boolean;
  disabled: boolean;
  onInstall: (mod: CatalogMod, state: CatalogState) => void;
};

function Action(p: CatalogRowProps) {
  if (p.state === "installed") {
    return (
      <span class="badge ok">
        <Icon name="check" size={14} />
        Installed
      </span>
    );
  }
  const name = localName(p.mod, p.language);
  if (p.req !== "") {
    return (
      <span title={p.req}>
        <button aria-label={`Unavailable ${name}`} disabled>
          Unavailable
        </button>
      </span>
    );
  }
  const text = p.installing ? "Installing" : p.state === "update" ? "Update" : "Install";
  return (
    <button
      class={p.state === "update" ? "primary" : undefined}
      aria-label={`${text} ${name}`}
      disabled={p.disabled}
      onClick={() => p.onInstall(p.mod, p.state)}
    >
      <Icon name="download" />
      {text}
    </button>
  );
}

const CatalogRow = memo(function CatalogRow(p: CatalogRowProps) {
  const { mod } = p;
  const facts = [mod.author, mod.version, catalogSize(mod.size)].join(" · ");
  return (
    <li class="mods-catalog-row">
      <ModIcon icon={mod.icon} game={p.game} />
      <div class="main">
        <div class="title">
          {localName(mod, p.language)}
          {mod.official && <span class="badge accent">Official</span>}
          {mod.multiplayer && <span class="badge">Multiplayer</span>}
          {mod.hasCode && (
            <span class="badge" title="Runs custom code in the game">
              Code
            </span>
          )}
        </div>
        <span class="sub">{mod.games.length === 1 ? `${facts} · ${gameName(mod.games[0])} only` : facts}</span>
        <p class="mods-description muted">{localDescription(mod, p.language)}</p>
      </div>
      <div class="actions mods-catalog-action">
        <Action {...p} />
      </div>
    </li>
  );
});

type Props = { profile: string; mods: ModInfo[]; facts: ProfileFacts };

export function CatalogSection({ profile, mods, facts }: Props) {
  const held = useStore(catalog);
  const running = useStore(catalogInstall);
  const [indexUrl, setIndexUrl] = useState("");
  const loading = useStore(catalogAsk) !== null;
  const [error, setError] = useState("");
  const alive = useAlive();
  const keepFocus = useKeptFocus();
  const [, runInstall] = useAction();

  const load = useCallback(
    () =>
      keepFocus(async () => {
        setError("");
        try {
          await fetchCatalog();
        } catch (e) {
          if (alive.current) setError(errorText(e));
        }
      }),
    [],
  );

  useEffect(() => {
    getSettings().then(
      (s) => alive.current && setIndexUrl(s.indexUrl),
      () => {},
    );
    if (catalog.get() === null || catalogAsk.get() !== null) load();
  }, []);

  const onInstall = useCallback(
    (mod: CatalogMod, state: CatalogState) => {
      if (catalogInstall.get() !== null) return;
      const name = localName(mod, facts.language);
      const done = beginCatalogInstall(profile, mod.id);
      // The other rows' buttons are free again before the focus is put back, so it can go to one of them.
      void runInstall(async () => {
        try {
          await installFromCatalog(profile, mod.index, mod.id);
          await fetchMods(profile);
        } finally {
          done();
        }
        toast(state === "update" ? `${name} updated.` : `${name} installed.`);
      });
    },
    [profile, facts.language],
  );

  const installedById = useMemo(() => byCatalogId(mods), [mods]);
  const rows = useMemo(
    () =>
      held?.mods.map((mod) => ({
        mod,
        req: requirement(mod.games, "", facts),
        state: catalogState(mod, installedById),
      })) ?? [],
    [held, facts, installedById],
  );
  const blocked = facts.running || running !== null;

  return (
    <section class="mods-catalog">
      <div class="mods-catalog-head">
        <h2 class="section-label">Get mods</h2>
        <button class="quiet" title="Refresh" aria-label="Refresh" disabled={loading} onClick={load}>
          <Icon name="refresh" />
        </button>
      </div>
      {indexUrl !== "" && <p class="muted small mods-source">From {indexUrl}</p>}
      {error !== "" && <p class="bad mods-catalog-error">Could not load mod list: {error}</p>}
      {held ? (
        <ul class="rows window">
          {held.mods.length === 0 && <li class="empty">No mods available</li>}
          {rows.map((row) => (
            <CatalogRow
              key={row.mod.id}
              mod={row.mod}
              language={facts.language}
              game={facts.game}
              req={row.req}
              state={row.state}
              installing={running !== null && running.id === row.mod.id && running.profile === profile}
              disabled={blocked}
              onInstall={onInstall}
            />
          ))}
          {held.errors.map((err, i) => (
            <li key={`error-${i}`} class="mods-catalog-failure">
              <span class="bad">
                {err.entry}: {err.error}
              </span>
            </li>
          ))}
        </ul>
      ) : (
        loading && (
          <ul class="rows window">
            <li class="empty">Loading mod list</li>
          </ul>
        )
      )}
    </section>
  );
}
