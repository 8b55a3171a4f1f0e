import { memo } from "preact/compat";
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorText, listen, type EventRecord, type Stop } from "../../lib/api";
import { heldReleases, installVersion, releaseList, removeVersion } from "../../lib/data";
import { Icon } from "../../lib/icon";
import { toast } from "../../lib/toast";
import type { Remote } from "../../lib/types";
import type { VersionsProps } from "../../lib/view-props";
import { beginInstall, runningInstalls, useRunningInstalls } from "../../lib/installs";
import "./versions.css";

// One formatter for every row: building one per row is the costly part.
const dateFormat = new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });

/** The release's date in the user's locale; empty when it has none (or none that reads). */
export function dateText(published: string | null): string {
  if (!published) return "";
  const date = new Date(published);
  return Number.isNaN(date.getTime()) ? "" : dateFormat.format(date);
}

export function sizeText(size: number | null): string {
  return size === null ? "" : `${(size / 1_048_576).toFixed(1)} MB`;
}

/** The tag of the first release that is not a pre-release. */
export function latestTag(rows: Remote[]): string | null {
  return rows.find((r) => !r.prerelease)?.tag ?? null;
}

/** Follows a launcher event while the component lives. */
function useLauncherEvent<T>(event: string, handler: (e: EventRecord<T>) => void) {
  const current = useRef(handler);
  current.current = handler;
  useEffect(() => {
    let stop: Stop | null = null;
    let gone = false;
    listen<T>(event, (e) => current.current(e)).then(
      (s) => {
        if (gone) s().catch(() => {});
        else stop = s;
      },
      () => {},
    );
    return () => {
      gone = true;
      stop?.().catch(() => {});
    };
  }, [event]);
}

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

const ReleaseRow = memo(function ReleaseRow({ row, latest, mine, busy, progress, onInstall }: RowProps) {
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
    action = (
      <button class={latest && !mine ? "primary" : undefined} disabled={busy} onClick={() => onInstall(row.tag)}>
        <Icon name="download" />
        {mine ? progress || "Installing" : "Install"}
      </button>
    );
  } else {
    action = <span class="badge">Unsupported platform</span>;
  }
  return (
    <li>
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

export function VersionsView({ ov, onRefresh }: VersionsProps) {
  const [rows, setRows] = useState<Remote[] | null>(heldReleases);
  const [listError, setListError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [progress, setProgress] = useState("");
  const [removing, setRemoving] = useState<ReadonlySet<string>>(new Set());
  const alive = useRef(true);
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

  useEffect(() => {
    alive.current = true;
    load(false);
    return () => {
      alive.current = false;
    };
  }, [load]);

  useLauncherEvent<[string, string]>("install-progress", (e) => setProgress(e.payload[1]));
  // A version installed elsewhere (the Play view's update, or an install started on an
  // earlier visit of this view) changes the rows' marks.
  useLauncherEvent("version-installed", () => {
    if (started.current === null) load(true);
  });

  const install = useCallback(
    async (tag: string) => {
      if (runningInstalls().length > 0) return;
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
        toast(errorText(e), true);
      } finally {
        done();
        started.current = null;
        if (alive.current) setProgress("");
      }
    },
    [load],
  );

  async function remove(id: string) {
    setRemoving((s) => new Set(s).add(id));
    try {
      await removeVersion(id);
      await refresh.current();
      await load(true);
    } catch (e) {
      toast(errorText(e), true);
    } finally {
      if (alive.current)
        setRemoving((s) => {
          const next = new Set(s);
          next.delete(id);
          return next;
        });
    }
  }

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
                <button class="quiet outlined danger" disabled={removing.has(id)} onClick={() => remove(id)}>
                  <Icon name="trash" />
                  Remove
                </button>
              </div>
            </li>
          ))}
          {!ov.localBuild && ov.installed.length === 0 && <li class="empty">None</li>}
        </ul>
      </section>
      <section class="versions-releases">
        <h2 class="section-label versions-head">
          Releases
          <button class="quiet versions-refresh" title="Refresh releases" disabled={loading} onClick={() => load(true)}>
            <Icon name="refresh" size={14} />
            {loading ? "Loading" : "Refresh"}
          </button>
        </h2>
        {releases}
      </section>
    </section>
  );
}
