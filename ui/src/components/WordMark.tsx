// The raised z is a drawing, not a letter of the name: it is hidden from assistive technology.
export function WordMark({ size = 22 }: { size?: number }) {
  return (
    <span className="wordmark" style={{ fontSize: size }}>
      ivra
      <span className="wordmark-z" aria-hidden="true">
        z
      </span>
    </span>
  );
}
