// A labelled one-line text field of the Settings view.
import { useId } from "preact/hooks";

type Props = { label: string; value: string; placeholder: string; onInput: (value: string) => void };

export function TextField({ label, value, placeholder, onInput }: Props) {
  const id = useId();
  return (
    <div class="field">
      <label for={id}>{label}</label>
      <input id={id} value={value} placeholder={placeholder} spellcheck={false} onInput={(e) => onInput(e.currentTarget.value)} />
    </div>
  );
}
