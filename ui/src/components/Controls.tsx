import type { ReactNode } from 'react';
import { onRadioGroupKeyDown, radioTabIndex } from '../lib/a11y';

export function SettingsGroup({
  label,
  plain,
  children,
}: {
  label: string;
  plain?: boolean;
  children: ReactNode;
}) {
  return (
    <section className="settings-group">
      <h2 className="group-label">{label}</h2>
      {plain ? children : <div className="settings-card">{children}</div>}
    </section>
  );
}

export function SettingsRow({
  title,
  hint,
  control,
}: {
  title: string;
  hint?: ReactNode;
  control?: ReactNode;
}) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        <div className="settings-row-title">{title}</div>
        {hint !== undefined && <div className="settings-row-hint">{hint}</div>}
      </div>
      {control !== undefined && <div className="settings-row-control">{control}</div>}
    </div>
  );
}

export interface SegmentOption<T extends string> {
  value: T;
  label: string;
}

export function SegmentedControl<T extends string>({
  options,
  value,
  onChange,
  label,
  disabled = false,
  testId,
}: {
  options: SegmentOption<T>[];
  value: T;
  onChange(value: T): void;
  label: string;
  disabled?: boolean;
  testId?: string;
}) {
  return (
    <div
      className="segmented"
      role="radiogroup"
      aria-label={label}
      onKeyDown={onRadioGroupKeyDown}
      data-testid={testId}
    >
      {options.map((option, index) => (
        <button
          type="button"
          role="radio"
          key={option.value}
          aria-checked={option.value === value}
          tabIndex={radioTabIndex(
            option.value === value,
            index,
            options.some((o) => o.value === value),
          )}
          className={option.value === value ? 'segment chosen' : 'segment'}
          disabled={disabled}
          onClick={() => onChange(option.value)}
          data-testid={testId ? `${testId}-${option.value}` : undefined}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

export function ToggleSwitch({
  on,
  onChange,
  label,
  disabled = false,
  testId,
}: {
  on: boolean;
  onChange(value: boolean): void;
  label: string;
  disabled?: boolean;
  testId?: string;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      className={on ? 'toggle on' : 'toggle'}
      disabled={disabled}
      onClick={() => onChange(!on)}
      data-testid={testId}
    >
      <span className="toggle-knob" />
    </button>
  );
}

export function LinkButton({
  children,
  onClick,
  disabled,
  danger,
  testId,
}: {
  children: string;
  onClick(): void;
  disabled?: boolean;
  danger?: boolean;
  testId: string;
}) {
  return (
    <button
      type="button"
      className={danger ? 'link-button danger' : 'link-button'}
      disabled={disabled}
      onClick={onClick}
      data-testid={testId}
    >
      {children}
    </button>
  );
}
