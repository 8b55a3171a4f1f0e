// One save slot of the Play view: trainer, party, play time, badges, place and age.
import { useEffect, useRef } from "preact/hooks";
import type { BadgeArt, SaveView } from "../../lib/types";

/** "h:mm" from whole seconds: 3725 reads 1:02. */
export function playTime(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor(seconds / 60) % 60;
  return `${hours}:${String(minutes).padStart(2, "0")}`;
}

/** How long ago a save was made; `now` and `saved` in seconds since 1970. */
export function ageText(saved: number, now: number): string {
  const t = now - saved;
  if (t < 3600) return `${Math.max(1, Math.floor(t / 60))} min ago`;
  if (t < 86_400) return `${Math.floor(t / 3600)} h ago`;
  if (t < 172_800) return "yesterday";
  if (t < 604_800) return `${Math.floor(t / 86_400)} days ago`;
  return new Date(saved * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/** The sprite's drawn width in a frame of side r: whole-number scaling when it fills at least 80 %. */
export function spriteWidth(natural: number, room: number): number {
  const whole = Math.floor(room / natural);
  const scale = whole >= 1 && whole * natural >= 0.8 * room ? whole : room / natural;
  return natural * scale;
}

function Sprite({ src }: { src: string }) {
  const frame = useRef<HTMLSpanElement>(null);
  const img = useRef<HTMLImageElement>(null);

  useEffect(() => {
    const box = frame.current;
    const image = img.current;
    if (!box || !image) return;
    const fit = () => {
      const natural = image.naturalWidth;
      if (!natural) return;
      const style = getComputedStyle(box);
      const innerW = box.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      const innerH = box.clientHeight - parseFloat(style.paddingTop || "0") - parseFloat(style.paddingBottom || "0");
      const room = Math.min(innerW, innerH);
      if (room > 0) image.style.width = `${spriteWidth(natural, room)}px`;
    };
    image.addEventListener("load", fit);
    if (image.complete) fit();
    const watch = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    watch?.observe(box);
    return () => {
      image.removeEventListener("load", fit);
      watch?.disconnect();
    };
  }, [src]);

  return (
    <span class="sprite-frame" ref={frame}>
      <img ref={img} src={src} alt="" class="pixelated" />
    </span>
  );
}

export type SaveArt = {
  player: string | null | undefined;
  badges: BadgeArt | null | undefined;
  species: (species: number) => string | null | undefined;
};

export function SaveCard({
  save,
  art,
  now,
  disabled,
  onChoose,
}: {
  save: SaveView;
  art: SaveArt;
  now: number;
  disabled: boolean;
  onChoose: () => void;
}) {
  const badges = art.badges;
  return (
    <button
      type="button"
      class={`save-card${save.current ? " current" : ""}`}
      title={save.current ? "Loads on next launch" : "Load this save on next launch"}
      aria-pressed={save.current}
      disabled={disabled}
      onClick={onChoose}
    >
      <span class="save-player">{art.player ? <img src={art.player} alt="" class="pixelated" /> : null}</span>
      <span class="save-body">
        <span class="save-top">
          <span class={`save-trainer${save.female ? " female" : ""}`}>{save.trainer}</span>
          {save.current ? (
            <span class="badge accent">Active</span>
          ) : (
            <span class="small faint">Save {save.slot}</span>
          )}
        </span>
        {save.party.length > 0 && (
          <span class="save-party">
            {save.party.map((member, i) => {
              if (member.egg) {
                return (
                  <span key={i} class="party-member" title="Egg">
                    <span class="egg" />
                  </span>
                );
              }
              const src = art.species(member.species);
              return (
                <span
                  key={i}
                  class="party-member"
                  title={`${member.name} · Lv. ${member.level} · ${member.hp}/${member.maxHp} HP`}
                >
                  {src ? <Sprite src={src} /> : null}
                </span>
              );
            })}
          </span>
        )}
        <span class="save-facts">
          <span>
            <b>{playTime(save.seconds)}</b> played
          </span>
          <span>{save.badges} of 8 badges</span>
        </span>
        <span class="save-badges">
          {Array.from({ length: 8 }, (_, i) => {
            const won = (save.badgeBits & (1 << i)) !== 0;
            if (badges) {
              const src = won ? badges.badges[i] : badges.outlines[i];
              return (
                <span key={i} class="save-badge">
                  {src ? <img src={src} alt="" class="pixelated" /> : null}
                </span>
              );
            }
            return <span key={i} class={`save-dot${won ? " won" : ""}`} />;
          })}
        </span>
        <span class="save-place small faint">
          {save.place || "Unknown location"} · {ageText(save.saved, now)}
        </span>
      </span>
    </button>
  );
}
