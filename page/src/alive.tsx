// The page body until the app frame exists: shows that the launcher answers
// commands and delivers events.
import { useEffect, useState } from "preact/hooks";
import { errorText, invoke, listen, type Stop } from "./lib/api";
import dragonNight from "./assets/dragon.png";
import dragonDay from "./assets/dragon-day.png";

type SettingsView = {
  repo: string;
  tokenSet: boolean;
  indexUrl: string;
  localBuild: string | null;
};

export function Alive() {
  const [settings, setSettings] = useState<SettingsView | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [invite, setInvite] = useState<string | null>(null);

  useEffect(() => {
    invoke<SettingsView>("get_settings").then(setSettings, (e) => setError(errorText(e)));

    let stop: Stop | null = null;
    let gone = false;
    listen<string>("invite", (event) => setInvite(event.payload)).then(
      (s) => {
        if (gone) s().catch(() => {});
        else stop = s;
      },
      (e) => setError(errorText(e)),
    );
    return () => {
      gone = true;
      stop?.().catch(() => {});
    };
  }, []);

  return (
    <main class="alive">
      <div class="art" aria-hidden="true">
        <img class="night" src={dragonNight} alt="" />
        <img class="day" src={dragonDay} alt="" />
      </div>
      <h1 class="display">orvex</h1>
      {error !== null ? (
        <p class="bad" role="alert" id="status">
          {error}
        </p>
      ) : settings === null ? (
        <p class="muted" id="status" aria-busy="true">
          Asking the launcher…
        </p>
      ) : (
        <p id="status" data-repo={settings.repo}>
          Releases from {settings.repo}
        </p>
      )}
      {invite !== null && (
        <p id="invite" data-code={invite}>
          Invite received: {invite}
        </p>
      )}
    </main>
  );
}
