import { useState } from 'react';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SegmentedControl } from '../src/components/Controls';
import { DisabledReasonButton } from '../src/components/DisabledReasonButton';
import { focusFirst, radioKeyTarget, radioTabIndex } from '../src/lib/a11y';

afterEach(cleanup);

describe('radio groups follow the arrow keys', () => {
  it.each<[string, number, number, number | null]>([
    ['ArrowRight', 0, 3, 1],
    ['ArrowDown', 1, 3, 2],
    ['ArrowRight', 2, 3, 0],
    ['ArrowLeft', 0, 3, 2],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowRight', 0, 1, 0],
    ['Tab', 1, 3, null],
    [' ', 1, 3, null],
    ['ArrowRight', 0, 0, null],
  ])('%j from %i of %i goes to %j', (key, index, count, expected) => {
    expect(radioKeyTarget(key, index, count)).toBe(expected);
  });

  it('puts one option in the tab order: the chosen one, else the first', () => {
    expect([true, false, false].map((c, i) => radioTabIndex(c, i, true))).toEqual([0, -1, -1]);
    expect([false, false, true].map((c, i) => radioTabIndex(c, i, true))).toEqual([-1, -1, 0]);
    expect([false, false].map((c, i) => radioTabIndex(c, i, false))).toEqual([0, -1]);
  });

  const LEVELS = [
    { value: 'fast', label: 'Fast' },
    { value: 'balanced', label: 'Balanced' },
    { value: 'smallest', label: 'Smallest' },
  ];

  /** A segmented control that keeps its own choice, as the language switch does. */
  function Levels({ onChange, disabled }: { onChange(value: string): void; disabled?: boolean }) {
    const [value, setValue] = useState('balanced');
    return (
      <SegmentedControl
        label="Compression"
        options={LEVELS}
        value={value}
        disabled={disabled}
        onChange={(v) => {
          onChange(v);
          setValue(v);
        }}
        testId="level"
      />
    );
  }

  it('moves the focus and the choice together, wrapping at the ends', () => {
    const onChange = vi.fn();
    render(<Levels onChange={onChange} />);
    const option = (v: string) => screen.getByTestId(`level-${v}`);
    expect(LEVELS.map((l) => option(l.value).tabIndex)).toEqual([-1, 0, -1]);

    option('balanced').focus();
    const steps: [string, string][] = [
      ['ArrowRight', 'smallest'],
      ['ArrowRight', 'fast'],
      ['ArrowLeft', 'smallest'],
      ['Home', 'fast'],
      ['End', 'smallest'],
    ];
    for (const [key, landsOn] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(option(landsOn));
      expect(option(landsOn).getAttribute('aria-checked')).toBe('true');
      expect(option(landsOn).tabIndex).toBe(0);
    }
    expect(onChange.mock.calls.map((c) => c[0])).toEqual([
      'smallest',
      'fast',
      'smallest',
      'fast',
      'smallest',
    ]);

    // Other keys are left to the browser: Tab leaves the group, letters do nothing.
    const tab = fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(tab).toBe(true);
    expect(onChange).toHaveBeenCalledTimes(5);
  });

  it('does nothing while the group is disabled', () => {
    const onChange = vi.fn();
    render(<Levels onChange={onChange} disabled />);
    fireEvent.keyDown(screen.getByTestId('level-balanced'), { key: 'ArrowRight' });
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('focus after an action', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  function page() {
    document.body.innerHTML = `
      <button data-focus="sleep-1" disabled>Sleep</button>
      <button data-focus="wake-1">Wake</button>
      <div data-focus="notice" tabindex="-1">Done</div>
      <button id="elsewhere">Settings</button>`;
    return (key: string) => document.querySelector<HTMLElement>(`[data-focus="${key}"]`)!;
  }

  it.each<[string, string | null, string[], string[], string | null]>([
    ['lost focus goes to the first control there', null, ['cancel-1', 'wake-1', 'notice'], [], 'wake-1'],
    ['a disabled control is passed over', null, ['sleep-1', 'notice'], [], 'notice'],
    ['nothing there leaves the focus alone', null, ['cancel-1'], [], null],
    ['focus left on the pressed control moves on', 'notice', ['wake-1'], ['notice'], 'wake-1'],
    ['a user who moved elsewhere keeps their place', 'elsewhere', ['wake-1'], ['notice'], null],
  ])('%s', (_, activeFirst, to, from, expected) => {
    const control = page();
    if (activeFirst === 'elsewhere') document.getElementById('elsewhere')!.focus();
    else if (activeFirst) control(activeFirst).focus();
    const before = document.activeElement;
    expect(focusFirst(document, to, from)).toBe(expected);
    if (expected) expect(document.activeElement).toBe(control(expected));
    else expect(document.activeElement).toBe(before);
  });
});

describe('a button that says why it does nothing', () => {
  it('stays focusable, describes its reason and ignores clicks while blocked', () => {
    const onClick = vi.fn();
    const { rerender } = render(
      <DisabledReasonButton
        reason="Wait for the current game to finish."
        title="Put it to sleep"
        onClick={onClick}
      >
        Sleep
      </DisabledReasonButton>,
    );
    const button = screen.getByRole('button', { name: 'Sleep' });
    expect(button.hasAttribute('disabled')).toBe(false);
    expect(button.getAttribute('aria-disabled')).toBe('true');
    button.focus();
    expect(document.activeElement).toBe(button);
    const described = document.getElementById(button.getAttribute('aria-describedby')!);
    expect(described?.textContent).toBe('Wait for the current game to finish.');
    expect(button.title).toBe('Wait for the current game to finish.');
    fireEvent.click(button);
    expect(onClick).not.toHaveBeenCalled();

    rerender(
      <DisabledReasonButton reason={null} title="Put it to sleep" onClick={onClick}>
        Sleep
      </DisabledReasonButton>,
    );
    expect(button.hasAttribute('aria-disabled')).toBe(false);
    expect(button.hasAttribute('aria-describedby')).toBe(false);
    expect(button.title).toBe('Put it to sleep');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it('links a reason already shown on screen instead of repeating it', () => {
    render(
      <>
        <p id="why">Plug in the drive to wake it up.</p>
        <DisabledReasonButton reason="Plug in the drive to wake it up." reasonId="why" onClick={() => {}}>
          Wake
        </DisabledReasonButton>
      </>,
    );
    const button = screen.getByRole('button', { name: 'Wake' });
    expect(button.getAttribute('aria-describedby')).toBe('why');
    expect(screen.getAllByText('Plug in the drive to wake it up.')).toHaveLength(1);
  });
});
