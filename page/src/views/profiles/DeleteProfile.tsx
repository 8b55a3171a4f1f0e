// The question before a profile is deleted.
import { Modal } from "../../app/Modal";
import { deleteProfile } from "../../lib/data";
import { useAction, useAlive } from "../../lib/hooks";

type Props = { name: string | null; onClose: () => void; onRefresh: () => Promise<void> };

export function DeleteProfile({ name, onClose, onRefresh }: Props) {
  const [deleting, run] = useAction();
  const alive = useAlive();
  const remove = () =>
    name !== null &&
    run(async () => {
      await deleteProfile(name);
      if (alive.current) onClose();
      await onRefresh();
    });
  return (
    <Modal open={name !== null} onClose={onClose} label={`Delete ${name ?? ""}?`}>
      <h2>Delete {name}?</h2>
      <p>Deletes this profile's mods, saves, and settings. This cannot be undone.</p>
      <div class="buttons">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" class="primary danger" disabled={deleting} onClick={remove}>
          Delete
        </button>
      </div>
    </Modal>
  );
}
