// The current page's view, with the properties the frame gives it.
import type { PageId, PlayProps } from "../lib/view-props";
import { ModsView } from "../views/mods/ModsView";
import { PlayView } from "../views/play/PlayView";
import { ProfilesView } from "../views/profiles/ProfilesView";
import { SettingsView } from "../views/settings/SettingsView";
import { VersionsView } from "../views/versions/VersionsView";

export function View(props: PlayProps & { page: PageId }) {
  const { page, ov, selected, onSelect, onRefresh } = props;
  switch (page) {
    case "home":
      return <PlayView ov={ov} selected={selected} current={props.current} onSelect={onSelect} onRefresh={onRefresh}
        onGoto={props.onGoto} onNeedRom={props.onNeedRom} />;
    case "profiles":
      return <ProfilesView ov={ov} selected={selected} onSelect={onSelect} onRefresh={onRefresh} />;
    case "versions":
      return <VersionsView ov={ov} onRefresh={onRefresh} />;
    case "mods":
      return <ModsView ov={ov} selected={selected} onSelect={onSelect} />;
    case "settings":
      return <SettingsView ov={ov} onRefresh={onRefresh} />;
  }
}
