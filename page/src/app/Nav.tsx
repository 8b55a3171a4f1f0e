// The navigation column: the brand, one button per page, the game toggle and
// the foot with the launcher's version and update state.
import { Icon } from "../lib/icon";
import { gameName } from "../lib/labels";
import type { Game } from "../lib/types";
import type { PageId } from "../lib/view-props";
import { footText, useUpdate } from "../update";
import type { PageEntry } from "./pages";

type NavProps = {
  pages: readonly PageEntry[];
  page: PageId;
  game: Game;
  version: string;
  inert: boolean;
  onPage: (page: PageId) => void;
  onGame: (name: string) => void;
};

export function Nav({ pages, page, game, version, inert, onPage, onGame }: NavProps) {
  const update = useUpdate().state;
  return (
    <nav class="nav" aria-label="Pages" inert={inert}>
      <h1 class="brand">orvex</h1>
      <div class="nav-pages">
        {pages.map((p) => (
          <button key={p.id} type="button" class="row-item" aria-current={p.id === page ? "true" : undefined}
            onClick={() => onPage(p.id)}>
            <Icon name={p.icon} />
            <span>{p.label}</span>
          </button>
        ))}
      </div>
      <div class={`game-toggle ${game}`} role="radiogroup" aria-label="Game">
        <span class="knob" aria-hidden="true" />
        {(["black", "white"] as const).map((g) => (
          <button key={g} type="button" role="radio" aria-checked={game === g ? "true" : "false"}
            title={`Kelvari ${gameName(g)}`} onClick={() => onGame(gameName(g))}>
            {gameName(g)}
          </button>
        ))}
      </div>
      <div class="nav-foot">
        <span>Launcher {version}</span>
        <span class="muted">{footText(update) ?? ""}</span>
      </div>
    </nav>
  );
}
