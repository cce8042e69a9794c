import { useCallback, useEffect, useRef, useState } from 'react';
import { focusFirst } from '../lib/a11y';

export interface FocusRequest {
  /** Focus keys to try, in order. */
  to: readonly string[];
  /** Focus keys of the controls the action may have left the focus on; it moves from them too. */
  from: readonly string[];
}

/**
 * Moves the focus once the render that follows the request is on the page, when the control that
 * had it was replaced or removed (see `focusFirst`). The request is numbered so that the effects of
 * a render committed before it, flushed late, do not take it.
 */
export function useFocusRequest(): (request: FocusRequest) => void {
  const pending = useRef<{ number: number; request: FocusRequest } | null>(null);
  const [rendered, setRendered] = useState(0);

  useEffect(() => {
    const waiting = pending.current;
    if (!waiting || waiting.number !== rendered || typeof document === 'undefined') return;
    pending.current = null;
    focusFirst(document, waiting.request.to, waiting.request.from);
  }, [rendered]);

  const next = useRef(0);
  return useCallback((request: FocusRequest) => {
    next.current += 1;
    pending.current = { number: next.current, request };
    setRendered(next.current);
  }, []);
}
