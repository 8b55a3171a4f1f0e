// The Versions view: the installed programs and the releases to install.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText } from "../../lib/api";
import { heldReleases, installVersion, releaseList, removeVersion } from "../../lib/data";
import { report, useAlive, useKeptFocus, useLauncherEvent } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { toast } from "../../lib/toast";
import type { Remote } from "../../lib/types";
import type { VersionsProps } from "../../lib/view-props";
import { beginInstall, runningInstalls, useRunningInstalls } from "../../lib/installs";
import { InstalledVersions } from "./InstalledVersions";
import { ReleaseRow } from "./ReleaseRow";
import "./versions.css";

export { sizeText } from "./ReleaseRow";

/** The tag of the first release that is not a pre-release. */
export function latestTag(rows: Remote[]): string | null {
  return rows.find((r) => !r.prerelease)?.tag ?? null;
}

export function VersionsView({ ov, onRefresh }: VersionsProps) {
  const [rows, setRows] = useState<Remote[] | null>(heldReleases);
  const [listError, setListError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [progress, setProgress] = useState("");
  const alive = useAlive();
  const keepFocus = useKeptFocus();
  const loads = useRef(0);
  const refresh = useRef(onRefresh);
  refresh.current = onRefresh;

  // Only the newest load may touch the view; an install may end after the view is gone.
  const load = useCallback(async (force: boolean) => {
    const mine = ++loads.current;
    const current = () => alive.current && mine === loads.current;
    setLoading(true);
    setListError(null);
    try {
      const list = await releaseList(force);
      if (current()) setRows(list);
    } catch (e) {
      if (current()) setListError(errorText(e));
    } finally {
      if (current()) setLoading(false);
    }
  }, []);

  // An install this view did not start (the Play view's update, or this view's
  // on an earlier visit) has just refreshed the cached list when it ends: take
  // it (no call while it is fresh) and drop its progress.
  const started = useRef<string | null>(null);
  const installing = useRunningInstalls((tag) => {
    if (tag === started.current) return;
    setProgress("");
    load(false);
  });

  // The Refresh button is disabled while the list loads: the focus the frame gave it comes back.
  useEffect(() => {
    keepFocus(() => load(false));
  }, [load]);

  useLauncherEvent<[string, string]>("install-progress", (e) => setProgress(e.payload[1]));
  // A version installed elsewhere (the Play view's update, or an install started on an
  // earlier visit of this view) changes the rows' marks.
  useLauncherEvent("version-installed", () => {
    if (started.current === null) load(true);
  });

  const install = useCallback(
    (tag: string) =>
      runningInstalls().length === 0 &&
      keepFocus(async () => {
        const done = beginInstall(tag);
        started.current = tag;
        // A status text left from an earlier install is not this one's.
        setProgress("");
        try {
          await installVersion(tag);
          toast("Installed.");
          await refresh.current();
          await load(true);
        } catch (e) {
          report(e);
        } finally {
          done();
          started.current = null;
          if (alive.current) setProgress("");
        }
      }),
    [load],
  );

  const remove = async (id: string) => {
    await removeVersion(id);
    await refresh.current();
    await load(true);
  };

  const latest = useMemo(() => (rows ? latestTag(rows) : null), [rows]);
  const busy = installing.length > 0;

  let releases;
  if (listError !== null) {
    releases = (
      <p class="bad window versions-error" role="alert">
        {listError}
      </p>
    );
  } else if (rows !== null) {
    releases = (
      <ul class="rows window">
        {rows.length === 0 ? (
          <li class="empty">No releases.</li>
        ) : (
          rows.map((r) => (
            <ReleaseRow
              key={r.tag}
              row={r}
              latest={r.tag === latest}
              mine={installing.includes(r.tag)}
              busy={busy}
              progress={installing.includes(r.tag) ? progress : ""}
              onInstall={install}
            />
          ))
        )}
      </ul>
    );
  } else {
    releases = (
      <ul class="rows window">
        <li class="empty">Loading</li>
      </ul>
    );
  }

  return (
    <section class="page versions">
      <header class="page-head">
        <h1>Versions</h1>
      </header>
      <InstalledVersions ov={ov} onRemove={remove} />
      <section class="versions-releases">
        <div class="versions-head">
          <h2 class="section-label">Releases</h2>
          <button class="quiet versions-refresh" title="Refresh releases" disabled={loading} onClick={() => keepFocus(() => load(true))}>
            <Icon name="refresh" size={14} />
            {loading ? "Loading" : "Refresh"}
          </button>
        </div>
        {releases}
      </section>
    </section>
  );
}
