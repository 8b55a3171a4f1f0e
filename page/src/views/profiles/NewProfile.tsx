// The form for a new profile: a name and, on the desktop, its version.
import { useState } from "preact/hooks";
import { createProfile } from "../../lib/data";
import { useAction, useAlive } from "../../lib/hooks";
import { Icon } from "../../lib/icon";
import { mobile, versionLabel } from "../../lib/labels";
import { toast } from "../../lib/toast";

type Props = { versions: string[]; onSelect: (name: string) => void; onRefresh: () => Promise<void> };

export function NewProfile({ versions, onSelect, onRefresh }: Props) {
  const [name, setName] = useState("");
  const [version, setVersion] = useState("latest");
  const [creating, run] = useAction();
  const alive = useAlive();

  const create = () => {
    if (creating) return;
    run(async () => {
      const made = await createProfile(name, version);
      if (alive.current) {
        setName("");
        onSelect(made.name);
      }
      await onRefresh();
      toast("Profile created.");
    });
  };

  return (
    <section class="profiles-new">
      <h2 class="section-label">New profile</h2>
      <div class="window profiles-form">
        <label class="field grow">
          <span>Name</span>
          <input
            type="text"
            placeholder="Name"
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                create();
              }
            }}
          />
        </label>
        {!mobile && (
          <label class="field">
            <span>Version</span>
            <select class="profile-new-version" value={version} onChange={(e) => setVersion(e.currentTarget.value)}>
              {versions.map((v) => (
                <option key={v} value={v}>
                  {versionLabel(v)}
                </option>
              ))}
            </select>
          </label>
        )}
        <button type="button" class="primary" disabled={creating || name.trim() === ""} onClick={create}>
          <Icon name="plus" />
          Create
        </button>
      </div>
    </section>
  );
}
