export function WordMark({ size = 22 }: { size?: number }) {
  return (
    <span className="wordmark" style={{ fontSize: size }}>
      ivra<span className="wordmark-z">z</span>
    </span>
  );
}
