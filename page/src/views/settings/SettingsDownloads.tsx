// Where versions and mods come from: the release repository, the hosting
// service's token, the local build folder and the mod index; saved together.
import { useEffect, useId, useState } from "preact/hooks";
import { openDialog } from "../../lib/api";
import { openFolder, saveSettings } from "../../lib/data";
import { report, useAction, useAlive } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { toast } from "../../lib/toast";
import type { SettingsView } from "../../lib/types";
import { TextField } from "./TextField";

type Props = { first: Promise<SettingsView>; onRefresh: () => Promise<void> };

export function SettingsDownloads({ first, onRefresh }: Props) {
  const [repo, setRepo] = useState("");
  const [indexUrl, setIndexUrl] = useState("");
  const [localBuild, setLocalBuild] = useState("");
  const [tokenSet, setTokenSet] = useState(false);
  const [token, setToken] = useState("");
  const [removeToken, setRemoveToken] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [saving, runSave] = useAction();
  const [choosing, runChoose] = useAction();
  const [opening, runOpen] = useAction();
  const alive = useAlive();
  const ids = { token: useId(), local: useId() };

  useEffect(() => {
    first.then(
      (s) => {
        if (!alive.current) return;
        setRepo(s.repo);
        setIndexUrl(s.indexUrl);
        setLocalBuild(s.localBuild ?? "");
        setTokenSet(s.tokenSet);
        setLoaded(true);
      },
      (e) => alive.current && report(e),
    );
  }, []);

  const chooseLocalBuild = () =>
    runChoose(async () => {
      const folder = await openDialog({ title: "Select local build folder", directory: true, multiple: false });
      if (typeof folder === "string" && alive.current) setLocalBuild(folder);
    });

  const save = () =>
    runSave(async () => {
      const answer = await saveSettings({
        repo,
        token: removeToken ? "" : token !== "" ? token : null,
        indexUrl,
        localBuild: localBuild.trim() === "" ? null : localBuild,
      });
      if (alive.current) {
        setTokenSet(answer.tokenSet);
        setToken("");
        setRemoveToken(false);
      }
      // The frame's overview reads the local build, so it refreshes even when this view went away.
      await onRefresh();
      if (alive.current) toast("Saved.");
    });

  return (
    <section class="settings-downloads">
      <h2 class="section-label">Downloads</h2>
      <div class="window downloads">
        <div class="scroll stack">
          <TextField label="Release repository" value={repo} placeholder="owner/name" onInput={setRepo} />
          <div class="field">
            <label for={ids.token}>GitHub token{tokenSet ? " (saved)" : ""}</label>
            <input
              id={ids.token}
              type="password"
              autocomplete="off"
              value={token}
              placeholder="Private repositories only"
              onInput={(e) => setToken(e.currentTarget.value)}
            />
            {tokenSet && (
              <div>
                <label class="check">
                  <input type="checkbox" checked={removeToken} onChange={(e) => setRemoveToken(e.currentTarget.checked)} />
                  Remove saved token
                </label>
              </div>
            )}
            <span class="hint">Kept in the launcher's settings file, which only your own user account can read.</span>
          </div>
          <div class="field">
            <label for={ids.local}>Local build folder</label>
            <div class="inline local-build">
              <input
                id={ids.local}
                value={localBuild}
                placeholder="Folder containing orvex.exe or orvex_boot.exe"
                spellcheck={false}
                onInput={(e) => setLocalBuild(e.currentTarget.value)}
              />
              <button disabled={choosing} onClick={chooseLocalBuild}>
                <Icon name="folder" />
                Choose
              </button>
            </div>
          </div>
          <TextField label="Mod index URL" value={indexUrl} placeholder="Leave empty for the built-in index" onInput={setIndexUrl} />
        </div>
        <div class="inline foot">
          <button class="quiet outlined" disabled={opening} onClick={() => runOpen(() => openFolder("root"))}>
            <Icon name="folder" />
            Open orvex folder
          </button>
          <span class="grow" />
          <button class="primary" disabled={saving || !loaded} onClick={save}>
            <Icon name="check" />
            Save
          </button>
        </div>
      </div>
    </section>
  );
}
