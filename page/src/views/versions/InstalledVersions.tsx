// The Versions view's installed programs: the local build and every installed
// version, newest first, each with its Remove button.
import { useBusyRows } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import type { Overview } from "../../lib/types";

export function InstalledVersions({ ov, onRemove }: { ov: Overview; onRemove: (id: string) => Promise<void> }) {
  const [removing, run] = useBusyRows<string>();
  return (
    <section class="versions-installed">
      <h2 class="section-label">Installed</h2>
      <ul class="rows window">
        {ov.localBuild && (
          <li>
            <div class="main">
              <span class="title">Local build</span>
              <span class="sub">{ov.localBuild}</span>
            </div>
            {!ov.localOk && <span class="badge bad">No orvex executable</span>}
          </li>
        )}
        {ov.installed.map((id, i) => (
          <li key={id}>
            <div class="main">
              <span class="title">orvex {id}</span>
            </div>
            {i === 0 && <span class="badge">Newest</span>}
            <div class="actions">
              <button class="quiet outlined danger" aria-label={`Remove orvex ${id}`} disabled={removing.has(id)}
                onClick={() => run(id, () => onRemove(id))}>
                <Icon name="trash" />
                Remove
              </button>
            </div>
          </li>
        ))}
        {!ov.localBuild && ov.installed.length === 0 && <li class="empty">None</li>}
      </ul>
    </section>
  );
}
