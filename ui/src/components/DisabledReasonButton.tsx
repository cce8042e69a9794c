import { useId, type ButtonHTMLAttributes, type ReactNode } from 'react';

export interface DisabledReasonButtonProps extends Omit<
  ButtonHTMLAttributes<HTMLButtonElement>,
  'disabled' | 'type' | 'children'
> {
  /** Why the button does nothing now, or null when it works. */
  reason: string | null;
  /**
   * The id of an element already on screen that says the reason; without it the button carries
   * the reason itself, for assistive technology only.
   */
  reasonId?: string;
  children: ReactNode;
}

/**
 * A button that, while it cannot act, stays in the tab order and says why: marked
 * `aria-disabled`, its reason linked as its description (and its tooltip), clicks ignored. A
 * disabled button would drop out of the tab order and take its reason with it.
 */
export function DisabledReasonButton({
  reason,
  reasonId,
  onClick,
  title,
  children,
  ...rest
}: DisabledReasonButtonProps) {
  const ownId = useId();
  const blocked = reason !== null;
  const describedBy = blocked ? (reasonId ?? ownId) : undefined;
  return (
    <>
      <button
        {...rest}
        type="button"
        aria-disabled={blocked || undefined}
        aria-describedby={describedBy}
        title={blocked ? reason : title}
        onClick={blocked ? undefined : onClick}
      >
        {children}
      </button>
      {blocked && reasonId === undefined && (
        <span id={ownId} className="visually-hidden">
          {reason}
        </span>
      )}
    </>
  );
}
