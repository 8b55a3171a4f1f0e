// One cartridge image of the Settings list: its game, language, file and status.
import { Icon } from "../../lib/icon";
import type { RomView } from "../../lib/types";
import { fileName } from "./SettingsRoms";

const GAME_TITLES: Record<string, string> = { black: "Kelvari Black", white: "Kelvari White" };

type StatusBadge = { label: string; style: "ok" | "bad"; tip: string };

function statusBadge(rom: RomView): StatusBadge {
  switch (rom.status) {
    case "verified":
      return { label: "Verified", style: "ok", tip: rom.name ?? "" };
    case "modified":
      return {
        label: "Modified",
        style: "bad",
        tip: "Not a known dump (a hack, a translation or another revision). It plays, but some things may not work.",
      };
    case "damaged":
      return { label: "Damaged", style: "bad", tip: "Damaged or trimmed dump. Dump the cartridge again." };
    case "unsupported":
      return { label: "Unsupported", style: "bad", tip: "orvex does not play this language yet." };
    default:
      return { label: "Missing", style: "bad", tip: "" };
  }
}

type Props = {
  rom: RomView;
  /** Another row shows the same file name: the buttons' names say the folder too. */
  sameName: boolean;
  working: boolean;
  onLocate: (rom: RomView) => void;
  onRemove: (rom: RomView) => void;
};

/** The image's name in its row's button names: the file, and its folder where the file name alone repeats. */
function named(path: string, sameName: boolean): string {
  const file = fileName(path);
  if (!sameName) return file;
  const folder = path.slice(0, path.length - file.length).replace(/[/\\]+$/, "");
  return `${file} in ${folder || "/"}`;
}

export function RomRow({ rom, sameName, working, onLocate, onRemove }: Props) {
  const status = statusBadge(rom);
  const file = fileName(rom.path);
  const name = named(rom.path, sameName);
  return (
    <li>
      <span class={`cart ${rom.game ?? "none"}`} aria-hidden="true" />
      <div class="main">
        <div class="inline tight">
          <span class="title">{rom.game ? GAME_TITLES[rom.game] : "Unknown game"}</span>
          {rom.language !== "" && <span class="badge">{rom.language}</span>}
          {rom.inUse && <span class="badge accent">In use</span>}
        </div>
        <span class="sub small" title={rom.path}>
          {file}
        </span>
      </div>
      <div class="actions">
        <span class={`badge ${status.style}`} title={status.tip || undefined}>
          {status.label}
        </span>
        {rom.status === "missing" && (
          <button class="quiet outlined" aria-label={`Locate ${name}`} disabled={working} onClick={() => onLocate(rom)}>
            <Icon name="folder" />
            Locate
          </button>
        )}
        <button
          class="quiet"
          title="Remove from list"
          aria-label={`Remove ${name} from list`}
          disabled={working}
          onClick={() => onRemove(rom)}
        >
          <Icon name="trash" />
        </button>
      </div>
    </li>
  );
}
