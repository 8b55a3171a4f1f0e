// A profile's row while it is renamed: the new name, Save and Cancel.
import { useLayoutEffect, useRef, useState } from "preact/hooks";

type Props = { name: string; busy: boolean; onSave: (to: string) => void; onCancel: () => void };

export function RenameRow({ name, busy, onSave, onCancel }: Props) {
  const [text, setText] = useState(name);
  const field = useRef<HTMLInputElement>(null);
  // The Rename button that opened this row is gone: its field takes the focus.
  useLayoutEffect(() => field.current?.focus(), []);
  return (
    <>
      <input
        ref={field}
        class="grow"
        type="text"
        aria-label={`New name for ${name}`}
        value={text}
        onInput={(e) => setText(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onSave(text);
          } else if (e.key === "Escape") {
            e.preventDefault();
            onCancel();
          }
        }}
      />
      <div class="actions">
        <button type="button" class="primary" disabled={busy} onClick={() => onSave(text)}>
          Save
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </>
  );
}
