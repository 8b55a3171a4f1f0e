// The Play view's saves of the selected profile: the slot the next start loads,
// with the art of each save's trainer, party and badges.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { badgeArt, openFolder, playerArt, saves as loadSaves, setCurrentSave, speciesArt } from "../../lib/data";
import { useAction, useAlive } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { gameName, mobile } from "../../lib/labels";
import type { BadgeArt, Game, Overview, SaveView } from "../../lib/types";
import { SaveCard } from "./SaveCard";

type ArtMaps = {
  player: Record<string, string | null>;
  badges: Partial<Record<Game, BadgeArt | null>>;
  species: Record<string, string | null>;
};

type Props = { ov: Overview; selected: string; shownGame: Game; running: boolean };

export function PlaySaves({ ov, selected, shownGame, running }: Props) {
  const [saveList, setSaveList] = useState<{ profile: string; list: SaveView[] } | null>(null);
  const [art, setArt] = useState<ArtMaps>({ player: {}, badges: {}, species: {} });
  const [choosing, runChoose] = useAction();
  const [opening, runOpen] = useAction();
  const alive = useAlive();
  const selectedNow = useRef(selected);
  selectedNow.current = selected;
  const asked = useRef(new Set<string>());
  const savesToken = useRef(0);

  // The saves follow the selected profile and every new overview; asked before
  // the paint, so the first ask takes what the boot script asked ahead.
  useLayoutEffect(() => {
    const token = ++savesToken.current;
    const profile = selected;
    const fresh = () => alive.current && token === savesToken.current && selectedNow.current === profile;
    loadSaves(profile).then(
      (list) => {
        if (!fresh()) return;
        setSaveList({ profile, list });
        askArt(list);
      },
      () => fresh() && setSaveList({ profile, list: [] }),
    );
  }, [selected, ov]);

  function askArt(list: SaveView[]) {
    const ask = <T,>(key: string, get: () => Promise<T>, put: (maps: ArtMaps, value: T) => ArtMaps) => {
      if (asked.current.has(key)) return;
      asked.current.add(key);
      get().then((value) => alive.current && setArt((maps) => put(maps, value)));
    };
    for (const save of list) {
      const game = save.game;
      const pk = `${game}:${save.female}`;
      ask(`p:${pk}`, () => playerArt(game, save.female), (m, v) => ({ ...m, player: { ...m.player, [pk]: v } }));
      ask(`b:${game}`, () => badgeArt(game), (m, v) => ({ ...m, badges: { ...m.badges, [game]: v } }));
      for (const member of save.party) {
        const sk = `${game}:${member.species}`;
        ask(`s:${sk}`, () => speciesArt(member.species, game), (m, v) => ({ ...m, species: { ...m.species, [sk]: v } }));
      }
    }
  }

  const choose = (save: SaveView) =>
    !save.current &&
    runChoose(async () => {
      const profile = selected;
      await setCurrentSave(profile, save.slot);
      setSaveList((held) =>
        held && held.profile === profile
          ? { profile, list: held.list.map((s) => ({ ...s, current: s.slot === save.slot })) }
          : held,
      );
    });

  const allSaves = saveList && saveList.profile === selected ? saveList.list : [];
  const shown = allSaves.filter((s) => s.game === shownGame);
  const hidden = allSaves.length - shown.length;
  const now = Math.floor(Date.now() / 1000);

  return (
    <section class="window play-saves" aria-label="Saves">
      <header class="play-saves-head">
        <h2 title={`Saves in ${selected}`}>Saves in {selected}</h2>
        <span class="muted small">
          {allSaves.length} {allSaves.length === 1 ? "save" : "saves"}
          {hidden > 0 ? ` · ${hidden} ${gameName(shownGame === "black" ? "white" : "black")} hidden` : ""}
        </span>
      </header>
      <div class="play-save-list scroll">
        {shown.length === 0 ? (
          <p class="muted play-no-saves">No saves yet.</p>
        ) : (
          shown.map((save) => (
            <SaveCard
              key={`${save.game}:${save.slot}`}
              save={save}
              now={now}
              disabled={running || choosing}
              onChoose={() => choose(save)}
              art={{
                player: art.player[`${save.game}:${save.female}`],
                badges: art.badges[save.game],
                species: (species) => art.species[`${save.game}:${species}`],
              }}
            />
          ))
        )}
      </div>
      <footer class="play-saves-foot">
        <span class="faint small play-hint">New Game on the title screen uses an empty slot.</span>
        {!mobile && (
          <button type="button" class="quiet outlined" disabled={opening} onClick={() => runOpen(() => openFolder("saves", selected))}>
            <Icon name="folder" size={15} />
            Open saves folder
          </button>
        )}
      </footer>
    </section>
  );
}
