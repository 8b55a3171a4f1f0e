// WebKit takes the focus from a control that becomes disabled and gives it to
// the body; happy-dom keeps it there. The tests see what the launcher's view does.
const CONTROLS = [HTMLButtonElement, HTMLInputElement, HTMLSelectElement, HTMLTextAreaElement];

function descriptor(proto: object | null): PropertyDescriptor | undefined {
  for (let p = proto; p; p = Object.getPrototypeOf(p)) {
    const d = Object.getOwnPropertyDescriptor(p, "disabled");
    if (d) return d;
  }
  return undefined;
}

export function blurWhenDisabled(): () => void {
  const kept = CONTROLS.map((kind) => {
    const own = Object.getOwnPropertyDescriptor(kind.prototype, "disabled");
    const found = descriptor(kind.prototype);
    if (!found?.set) return () => {};
    Object.defineProperty(kind.prototype, "disabled", {
      ...found,
      set(this: HTMLElement, on: boolean) {
        // Before the change: happy-dom lets no disabled control blur.
        if (on && document.activeElement === this) this.blur();
        found.set!.call(this, on);
      },
    });
    return () => (own ? Object.defineProperty(kind.prototype, "disabled", own) : delete (kind.prototype as any).disabled);
  });
  return () => kept.forEach((put) => put());
}
