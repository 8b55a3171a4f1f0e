// One release of the Versions list: its name, date and size, its badges, and
// its install button or state.
import { memo } from "preact/compat";
import { Icon } from "../../lib/icon";
import { dateText } from "../../lib/labels";
import type { Remote } from "../../lib/types";

export function sizeText(size: number | null): string {
  return size === null ? "" : `${(size / 1_048_576).toFixed(1)} MB`;
}

/** The selector of a release's row, for the focus of a page switch that aims at it. */
export const releaseRow = (tag: string) => `.versions-releases li[data-tag="${CSS.escape(tag)}"]`;

type RowProps = {
  row: Remote;
  latest: boolean;
  /** This row's install runs. */
  mine: boolean;
  /** Some install runs. */
  busy: boolean;
  /** The status text to show on this row's button while it installs. */
  progress: string;
  onInstall: (tag: string) => void;
};

export const ReleaseRow = memo(function ReleaseRow({ row, latest, mine, busy, progress, onInstall }: RowProps) {
  const sub = [dateText(row.published), sizeText(row.size)].filter((t) => t !== "").join(" · ");
  let action;
  if (row.installed) {
    action = (
      <span class="badge ok">
        <Icon name="check" size={14} />
        Installed
      </span>
    );
  } else if (row.available) {
    const text = mine ? progress || "Installing" : "Install";
    action = (
      <button class={latest && !mine ? "primary" : undefined} aria-label={`${text} ${row.name}`} disabled={busy}
        onClick={() => onInstall(row.tag)}>
        <Icon name="download" />
        {text}
      </button>
    );
  } else {
    action = <span class="badge">Unsupported platform</span>;
  }
  return (
    <li data-tag={row.tag}>
      <div class="main">
        <span class="title">{row.name}</span>
        <span class="sub">{sub}</span>
      </div>
      {latest && <span class="badge accent">Latest</span>}
      {row.prerelease && <span class="badge">Pre-release</span>}
      <div class="actions">{action}</div>
    </li>
  );
});
