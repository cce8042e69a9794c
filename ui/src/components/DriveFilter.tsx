import { useEffect, useId, useRef, useState } from 'react';
import { useI18n } from '../i18n/I18nProvider';
import { toggleDrive, type DriveOption } from '../lib/library';

export interface DriveFilterProps {
  options: DriveOption[];
  selected: string[];
  onChange(letters: string[]): void;
  /** The name shown for a drive key. */
  nameOf(letter: string): string;
}

export function DriveFilter({ options, selected, onChange, nameOf }: DriveFilterProps) {
  const { t } = useI18n();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menuId = useId();
  const total = options.reduce((sum, o) => sum + o.games, 0);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      setOpen(false);
      // The keyboard user goes on from where the menu was opened.
      button.current?.focus();
    };
    document.addEventListener('mousedown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('mousedown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  return (
    <div className="drive-filter" ref={root}>
      <button
        type="button"
        ref={button}
        className={selected.length > 0 ? 'pill-button active' : 'pill-button'}
        aria-haspopup="true"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => setOpen((o) => !o)}
        data-testid="drive-filter-button"
      >
        {selected.length === 0 ? t.filters.button : t.filters.buttonActive(selected.length)}
      </button>
      {open && (
        <div
          className="filter-menu"
          role="group"
          aria-label={t.filters.title}
          id={menuId}
          data-testid="drive-filter-menu"
        >
          <div className="filter-title">{t.filters.title}</div>
          <label className="filter-option">
            <input
              type="checkbox"
              checked={selected.length === 0}
              onChange={() => onChange([])}
              data-testid="drive-filter-all"
            />
            <span className="filter-check" aria-hidden="true" />
            <span className="filter-label">{t.filters.all}</span>
            <span className="filter-count">{total}</span>
          </label>
          <hr className="filter-divider" />
          {options.map((option) => (
            <label className="filter-option" key={option.letter} title={option.letter}>
              <input
                type="checkbox"
                checked={selected.length > 0 && selected.includes(option.letter)}
                onChange={() => onChange(toggleDrive(selected, option.letter, options.length))}
                data-testid="drive-filter-option"
                data-letter={option.letter}
              />
              <span className="filter-check" aria-hidden="true" />
              <span className="filter-label">{t.filters.drive(nameOf(option.letter))}</span>
              <span className="filter-count">{option.games}</span>
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
