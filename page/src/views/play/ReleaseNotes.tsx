// The Play view's notes of the newest release, with a shimmer while the list loads.
import { useMemo } from "preact/hooks";
import { dateText } from "../../lib/labels";
import type { Remote } from "../../lib/types";
import { Notes, notesBlocks, notesSection } from "./notes";

export const releaseId = (row: Remote) => row.id ?? row.tag;

/** `release` is the newest that is not a pre-release; `loading` while no list is there yet. */
export function ReleaseNotes({ release, loading }: { release: Remote | null; loading: boolean }) {
  const notes = useMemo(() => notesBlocks(release?.notes ? notesSection(release.notes) : ""), [release?.notes]);
  if (loading) {
    return (
      <section class="window play-notes loading" aria-label="Release notes" aria-busy="true">
        <header class="play-notes-head">
          <span class="shimmer head" />
        </header>
        <div class="play-notes-body">
          <span class="shimmer w6" />
          <span class="shimmer w92" />
          <span class="shimmer w78" />
          <span class="shimmer w85" />
          <span class="shimmer w60" />
        </div>
      </section>
    );
  }
  if (!release) return null;
  return (
    <section class="window play-notes" aria-label="Release notes">
      <header class="play-notes-head">
        <h2>What's new in orvex {releaseId(release)}</h2>
        <span class="muted small">
          {dateText(release.published)}
          {release.installed ? " · installed" : ""}
        </span>
      </header>
      <div class="play-notes-body scroll">
        {notes.length > 0 ? <Notes blocks={notes} /> : <p class="muted">No release notes.</p>}
      </div>
    </section>
  );
}
