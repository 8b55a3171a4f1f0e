// The newest release offered to a profile on "latest", with its install progress.
import { Icon } from "../../lib/icon";
import { versionLabel } from "../../lib/labels";
import type { Remote } from "../../lib/types";
import { releaseId } from "./ReleaseNotes";

type Props = {
  offer: Remote;
  version: string | null;
  installing: boolean;
  progress: string;
  disabled: boolean;
  onInstall: () => void;
};

export function UpdateOffer({ offer, version, installing, progress, disabled, onInstall }: Props) {
  return (
    <div class="window play-update">
      <Icon name="download" size={20} />
      <div class="grow">
        <div class="play-update-title">orvex {releaseId(offer)} is available</div>
        <div class="muted small">
          {installing ? progress || "Installing" : `Installed: ${version !== null ? versionLabel(version) : "none"}`}
        </div>
      </div>
      <button type="button" class="primary" disabled={disabled} onClick={onInstall}>
        {installing ? "Installing" : "Update"}
      </button>
    </div>
  );
}
