import { useCallback, useRef, useState } from 'react';
import { messageCode } from '../i18n/describe';
import type { Notice } from '../notice';

export interface Notices {
  /** The banner shown, or null. */
  notice: Notice | null;
  /** Shows this banner in place of the one shown; null hides it. */
  show(notice: Notice | null): void;
  /** Tells a failure; a run the user stopped is told as a success. */
  showError(error: unknown): void;
  /** The banner shown now, for handlers that outlive the render that made them. */
  current(): Notice | null;
}

/** The page's one banner. */
export function useNotices(): Notices {
  const [notice, setNotice] = useState<Notice | null>(null);
  const noticeRef = useRef<Notice | null>(null);

  const show = useCallback((value: Notice | null) => {
    noticeRef.current = value;
    setNotice(value);
  }, []);

  const showError = useCallback(
    (error: unknown) => {
      if (messageCode(error) === 'cancelled') show({ kind: 'success', text: (c) => c.t.notice.cancelled });
      else show({ kind: 'error', text: (c) => c.describe(error) });
    },
    [show],
  );

  const current = useCallback(() => noticeRef.current, []);

  return { notice, show, showError, current };
}
